# SPDX-License-Identifier: Apache-2.0
# Checks the include graph against the layers of the suite; run as a test (cmake -P, with
# -DSOURCE_DIR=...). Fails, naming each file and include, when
#  - a folder includes a folder that it may not use (the table below: dependencies point one
#    way, so the graph between top-level folders has no cycle),
#  - code outside the windows includes a widgets header,
#  - code of a program outside its windows includes its windows (spektola/ui),
#  - a test, benchmark or fuzz folder adds a product folder to the build.
cmake_minimum_required(VERSION 3.25)

# Which folders each folder may include. "ui" is a program's window code.
set(allowed_common "")
set(allowed_numbra "")
set(allowed_tessmux "tessmux_data")
set(allowed_platform "common")
set(allowed_acq "common;tessmux")
set(allowed_render "common")
set(allowed_analysis "common;numbra;tessmux_data")
set(allowed_jobs "common;acq")
set(allowed_formats "common;numbra;analysis")
set(allowed_infseed "common;platform")
set(shared_layer "common;numbra;tessmux;platform;acq;render;analysis;jobs;formats")
# Dialogs and windows that both programs show: the shared layer below, no program.
set(allowed_widgets "${shared_layer}")
set(allowed_spektola "${shared_layer};widgets;spektola")
set(allowed_polymon "${shared_layer};widgets;polymon")
set(allowed_plotwerk "${shared_layer};plotwerk")
set(allowed_tools "${shared_layer};tools")
# Folders where widgets are at home.
set(widget_folders "widgets;spektola/ui;spektola/main.cpp;polymon;plotwerk;platform/qt_prompt;platform/include/platform/qt_prompt;platform/termination")

# The folder an include names, from its first path part (include roots are each library's own
# include folder; a program's folders are included relative to the program).
function(include_folder include from out)
  string(REGEX MATCH "^[^/]+" first "${include}")
  if(first MATCHES "^(common|numbra|tessmux|platform|acq|render|analysis|jobs|formats|widgets)$")
    set(${out} ${first} PARENT_SCOPE)
  elseif(include STREQUAL "window_messages.h")
    set(${out} platform PARENT_SCOPE)
  elseif(include STREQUAL "csv_record.h")
    set(${out} tessmux_data PARENT_SCOPE)
  else()
    set(${out} ${from} PARENT_SCOPE) # the folder's own header
  endif()
endfunction()

set(widget_regex "^(QtWidgets/.*|Q(Widget|Dialog|MainWindow|MessageBox|InputDialog|FileDialog|Application|PushButton|ToolButton|Label|LineEdit|ComboBox|CheckBox|RadioButton|GroupBox|Menu|MenuBar|ScrollBar|StatusBar|Frame|BoxLayout|HBoxLayout|VBoxLayout|GridLayout|FormLayout|Shortcut|TableWidget|ListWidget|ListView|TableView|SpinBox|DoubleSpinBox|ToolTip|AbstractButton|ButtonGroup|Splitter|ScrollArea|TextEdit|PlainTextEdit|ProgressBar|TabWidget|Style|DialogButtonBox|HeaderView|SizePolicy))$")

set(errors "")
foreach(folder common numbra tessmux platform acq render analysis jobs formats widgets infseed spektola polymon plotwerk tools)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.c")
  foreach(file ${sources})
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    set(in_widgets OFF)
    foreach(w ${widget_folders})
      string(FIND "${rel}" "${w}" at)
      if(at EQUAL 0)
        set(in_widgets ON)
      endif()
    endforeach()
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" inc "${line}")
      if(line MATCHES "include[ \t]*<")
        if(NOT in_widgets AND inc MATCHES "${widget_regex}")
          list(APPEND errors "${rel}: widgets header <${inc}> below the windows")
        endif()
        continue()
      endif()
      include_folder("${inc}" ${folder} target)
      if(NOT target STREQUAL folder AND NOT target IN_LIST allowed_${folder})
        list(APPEND errors "${rel}: includes \"${inc}\" (${folder} may not use ${target})")
      endif()
      # Inside a program: only its windows include its windows.
      if(target STREQUAL folder AND inc MATCHES "^ui/" AND NOT rel MATCHES "^[a-z]+/(ui/|main.cpp)")
        list(APPEND errors "${rel}: includes \"${inc}\" (window code) from below the windows")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE lists "${SOURCE_DIR}/tests/CMakeLists.txt" "${SOURCE_DIR}/tests/*/CMakeLists.txt"
  "${SOURCE_DIR}/bench/*/CMakeLists.txt" "${SOURCE_DIR}/fuzz/*/CMakeLists.txt")
foreach(file ${lists})
  file(STRINGS "${file}" adds REGEX "add_subdirectory[ \t]*\\([ \t]*\\\${CMAKE_SOURCE_DIR}")
  if(adds)
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
    list(APPEND errors "${rel}: adds a product folder (${adds})")
  endif()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "Layer check failed:\n  ${text}")
endif()
message(STATUS "Layer check: no include against the layers")
