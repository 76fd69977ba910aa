#pragma once

#include "shell/core/upward.hpp"
