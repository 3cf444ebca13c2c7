# layer(<library> <folder> [<library beneath>...])
#
# Makes one static library of the sources in src/<folder> and its subfolders. The tests find the
# layers, and their folders, in the global property TARSEL_LAYERS.
function(layer name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC ${ARGN})
  set_target_properties(${name} PROPERTIES LAYER_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY TARSEL_LAYERS ${name})
endfunction()

# export_only(<target> <symbol pattern>...)
#
# Hides every other symbol of a shared object, the standard library's templates included.
function(export_only target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  if(APPLE)
    list(JOIN ARGN "\n_" symbols)
    file(CONFIGURE OUTPUT ${list_file} CONTENT "_${symbols}\n")
    target_link_options(${target} PRIVATE LINKER:-exported_symbols_list,${list_file})
  else()
    file(CONFIGURE OUTPUT ${list_file} CONTENT "{ global: ${ARGN}; local: *; };\n")
    target_link_options(${target} PRIVATE LINKER:--version-script=${list_file})
  endif()
endfunction()
