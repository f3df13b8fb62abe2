# Fails when a file under src/ (or the Python package's module under
# python/src/) includes a header of a layer that is not below its own
# (header-only includes do not show in the link graph, so they are checked
# here). Run as: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
set(below_core "core")
set(below_data "core;data")
set(below_network "core;data;network")
set(below_tree "core;data;tree")
set(below_sampling "core;data;tree;sampling")
set(below_search "core;data;tree;sampling;search")
set(below_growth "core;data;network;tree;sampling;search;growth")
set(below_service "core;data;network;tree;sampling;search;growth;service")
set(below_command "core;data;network;tree;sampling;search;growth;service;command")
# The Python package's compiled module stands on the service, never on the
# console's command layer.
set(below_python "core;data;network;tree;sampling;search;growth;service")
set(layers core data network tree sampling search growth service command)
set(folder_python python/src)

set(violations "")
foreach(layer IN LISTS layers ITEMS python)
  if(DEFINED folder_${layer})
    set(folder ${SOURCE_DIR}/${folder_${layer}})
  else()
    set(folder ${SOURCE_DIR}/src/${layer})
  endif()
  file(GLOB files ${folder}/*.h ${folder}/*.cpp)
  foreach(path IN LISTS files)
    file(STRINGS ${path} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      if(target IN_LIST layers AND NOT target IN_LIST below_${layer})
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
        list(APPEND violations "${relative}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "includes that run up the layers:\n${text}")
endif()
