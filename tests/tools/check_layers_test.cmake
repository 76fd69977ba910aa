cmake_minimum_required(VERSION 3.25)

# The layer check, run on a tree of its own whose core includes the backend: it has to fail and
# name that include, and it passes the backend's include of the core.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed an include that runs back up:\n${output}")
endif()
if(NOT output MATCHES "shell/core/upward.hpp \\(shell_core\\) includes shell/gtk/backend.hpp \\(shell_backend\\)")
  message(FATAL_ERROR "the check failed without naming the upward include:\n${output}")
endif()
if(output MATCHES "shell/gtk/backend.hpp \\(shell_backend\\) includes")
  message(FATAL_ERROR "the check refused an include that runs down:\n${output}")
endif()
