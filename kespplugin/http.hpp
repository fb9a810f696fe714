// The kespplugin http sub-package: HttpPlugin and its request types.
#pragma once

#include "kespplugin/http/http.hpp"
