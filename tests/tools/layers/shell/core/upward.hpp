#pragma once

// Runs back up: the core includes the backend.
#include "shell/gtk/backend.hpp"
