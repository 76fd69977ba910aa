# Build time: every include of the program's own code runs down its layers, never up or across.
# Run as `cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P check_layers.cmake`; it names every
# include that breaks the order and fails, or touches STAMP.
#
# The layers, each with the paths of its files (a regular expression on the path from the top of
# the tree; the first layer that matches owns a file) and the layers directly below it, which it
# may include along with everything below them. A file of the layered folders that no layer owns
# fails the check too, so that a new folder is placed before it is used.
cmake_minimum_required(VERSION 3.25)

set(layers
  base pages config bridge glib shell_vocabulary offline_recovery shell_features backend_features
  shell_core opener toolkit gtk_features shell_backend context app)

set(base_files "^base/")
set(base_below "")
set(pages_files "^pages/")
set(pages_below base)
set(config_files "^config/")
set(config_below base)
set(bridge_files "^bridge/")
set(bridge_below config)
# The owners of GLib's plain resources, which code below the toolkit may use too.
set(glib_files "^shell/glib/")
set(glib_below base)
# quillmark_shell: the shell's vocabulary, the pure parts of the features the core runs, the core.
set(shell_vocabulary_files "^shell/[^/]+$")
set(shell_vocabulary_below "")
# The offline page's retries are carried out by the core on its windows: how that is done is the
# core's own, kept beside the rest of the feature (its header, which the core includes, is not).
set(offline_recovery_files "^shell/offline/offline_recovery\\.cpp$")
set(offline_recovery_below shell_core)
set(shell_features_files "^shell/(offline|permissions|window_state|notifications|other_site)/[^/]+$")
set(shell_features_below shell_vocabulary pages bridge glib)
set(shell_core_files "^shell/core/")
set(shell_core_below shell_features)
# quillmark_backend_features: the pure parts of the features only the backend runs.
set(backend_features_files
  "^shell/(caret|context_menu|cookies|downloads|find|link_activation|rendering|spelling|unresponsive)/[^/]+$")
set(backend_features_below base)
set(opener_files "^opener/")
set(opener_below shell_core)
# quillmark_shell_gtk: what the GTK parts share on GLib, the GTK parts of the features, the
# backend.
set(toolkit_files "^shell/toolkit/")
set(toolkit_below base glib)
set(gtk_features_files "^shell/[^/]+/gtk/")
set(gtk_features_below shell_core backend_features toolkit)
set(shell_backend_files "^shell/gtk/")
set(shell_backend_below gtk_features)
# quillmark_context, then quillmark_app.
set(context_files "^app/compiled_context\\.")
set(context_below config pages)
set(app_files "^app/")
set(app_below context opener shell_backend)

# A GTK part of a feature may use another's (the context menu's, the spelling one's): peers of
# one layer include each other.
foreach(layer IN LISTS layers)
  set(seen_${layer} ${layer})
  set(pending ${${layer}_below})
  while(pending)
    list(POP_FRONT pending lower)
    if(NOT lower IN_LIST seen_${layer})
      list(APPEND seen_${layer} ${lower})
      list(APPEND pending ${${lower}_below})
    endif()
  endwhile()
endforeach()

function(layer_of path out)
  foreach(layer IN LISTS layers)
    if(path MATCHES "${${layer}_files}")
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} LIST_DIRECTORIES false
  ${SOURCE_DIR}/base/* ${SOURCE_DIR}/pages/* ${SOURCE_DIR}/config/* ${SOURCE_DIR}/bridge/*
  ${SOURCE_DIR}/shell/* ${SOURCE_DIR}/opener/* ${SOURCE_DIR}/app/*)
list(FILTER files INCLUDE REGEX "\\.(cpp|hpp|c|h|in)$")
list(SORT files)

set(faults "")
foreach(file IN LISTS files)
  layer_of(${file} layer)
  if(NOT layer)
    list(APPEND faults "${file} belongs to no layer (tools/check_layers.cmake)")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included "${line}")
    # Only the tree's own files count: the system's headers and the generated ones have no layer.
    get_filename_component(folder ${file} DIRECTORY)
    if(EXISTS ${SOURCE_DIR}/${included} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${included})
      set(target ${included})
    elseif(EXISTS ${SOURCE_DIR}/${folder}/${included} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${folder}/${included})
      file(RELATIVE_PATH target ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/${included})
    else()
      continue()
    endif()
    layer_of(${target} target_layer)
    if(NOT target_layer)
      if(NOT target MATCHES "^(tests|bench|tools)/")
        continue()
      endif()
      set(target_layer "none (${target})")
    endif()
    if(NOT target_layer IN_LIST seen_${layer})
      list(APPEND faults "${file} (${layer}) includes ${target} (${target_layer}), which is not below it")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "includes against the layers:\n  ${report}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
