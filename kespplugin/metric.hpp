// Metric: one measured value with everything a report shows of it, for
// GenericPlugin::add_metric.
#pragma once

#include <optional>
#include <string>

#include "kespplugin/number.hpp"

namespace kespplugin {

// Filled with designated initializers; every member but `value` has a
// default, so naming only the ones needed compiles without warnings:
//
//   plugin.add_metric({.label = "listen_queue", .value = queue, .warning = warn,
//                      .min = 0, .text = "Listen queue: "});
struct Metric {
    std::string label;                         // performance data label
    Number value;                              // what was measured
    std::string uom = {};                      // unit, e.g. "s", "B", "%"
    std::optional<std::string> warning = {};   // range; missing: --LABEL-warning, else -w
    std::optional<std::string> critical = {};  // range; missing: --LABEL-critical, else -c
    std::optional<Number> min = {}, max = {};  // limits for graphs
    std::string text = {};                     // long-output text before the value
};

}  // namespace kespplugin
