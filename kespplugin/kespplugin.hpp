// The kespplugin framework: GenericPlugin and what it is made of.
#pragma once

#include "kespplugin/generic.hpp"
#include "kespplugin/key_value_page.hpp"
#include "kespplugin/metric.hpp"
#include "kespplugin/number.hpp"
#include "kespplugin/options.hpp"
#include "kespplugin/range.hpp"
#include "kespplugin/state.hpp"
