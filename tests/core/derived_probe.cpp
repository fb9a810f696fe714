// A plugin whose subclass replaces the default option set. Its set defines
// -w and -V again: if the base set were installed as well, the parser would
// refuse the second definition and the program would abort.
#include "kespplugin/kespplugin.hpp"

namespace {

class DerivedPlugin : public kespplugin::GenericPlugin {
public:
    using GenericPlugin::GenericPlugin;
    void add_default_arguments() override {
        using kespplugin::ArgKind;
        auto& p = parser();
        p.add_argument({"-H", "--hostname"}, {.help = "Host to check"});
        p.add_argument({"-w", "--warning"}, {.help = "Own warning threshold"});
        p.add_argument({"-V", "--version"}, {.kind = ArgKind::version});
    }
};

}  // namespace

int main(int argc, char** argv) {
    DerivedPlugin plugin("derived", "2.0");
    plugin.add_argument({"--extra"}, {.help = "Added by the check"});
    plugin.parse_args(argc, argv);
    plugin.set_output_text("host " + plugin.args->text("hostname").value_or("none"));
    plugin.exit();
}
