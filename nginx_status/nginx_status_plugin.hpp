// NginxStatusPlugin: the HTTP plugin of check_kesp_nginx_status, with the
// check's options, its settings read once from them, and the refusal of
// settings that make no sense together.
#pragma once

#include "kespplugin/http.hpp"
#include "nginx_status/check_settings.hpp"
#include "nginx_status/status_page.hpp"

class NginxStatusPlugin : public kespplugin::http::HttpPlugin {
public:
    // Declares the check's options after the HTTP ones, in the order the
    // help shows them.
    NginxStatusPlugin();

    // The settings of the parsed command line; valid after parse_args.
    [[nodiscard]] const CheckSettings& settings() const { return settings_; }

    // Fetches the status page once, as the settings ask.
    kespplugin::http::HttpResponse fetch();

    // The counters of a fetched page. A page that does not parse ends the
    // run UNKNOWN, with --explain saying why.
    NginxStatus counters_or_exit(const kespplugin::http::HttpResponse& response);

protected:
    // Reads the settings, then refuses (after the HTTP plugin's own
    // refusals) what usage_conflict finds, as the parser refuses a
    // command line.
    void check_parsed_args() override;

private:
    CheckSettings settings_;
};
