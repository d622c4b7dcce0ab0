# The build refuses an include that reaches past a library's links: a file of a library may
# include the headers of that library and of the velvo libraries it links, directly or through
# others, and no other header under src/. Call velvo_check_layers() once every library exists.

function(velvo_reachable_libraries name out)
  set(reached)
  set(pending ${name})
  while(pending)
    list(POP_FRONT pending current)
    get_property(deps GLOBAL PROPERTY VELVO_DEPS_${current})
    foreach(dep ${deps})
      if(NOT dep IN_LIST reached)
        list(APPEND reached ${dep})
        list(APPEND pending ${dep})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

function(velvo_check_layers)
  get_property(libraries GLOBAL PROPERTY VELVO_LIBRARIES)
  set(table "set(VELVO_LIBRARIES ${libraries})\n")
  set(all_files)
  foreach(name ${libraries})
    get_property(files GLOBAL PROPERTY VELVO_FILES_${name})
    velvo_reachable_libraries(${name} reachable)
    string(APPEND table "set(VELVO_FILES_${name} ${files})\n")
    string(APPEND table "set(VELVO_REACHABLE_${name} ${reachable})\n")
    list(APPEND all_files ${files})
  endforeach()
  set(table_file ${CMAKE_BINARY_DIR}/velvo_layers.cmake)
  file(CONFIGURE OUTPUT ${table_file} CONTENT "${table}")

  set(stamp ${CMAKE_BINARY_DIR}/velvo_layers.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table_file} -DSOURCE_ROOT=${CMAKE_SOURCE_DIR}/src
            -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${all_files} ${table_file} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that every include stays within its library's links"
    VERBATIM)
  add_custom_target(velvo_layers ALL DEPENDS ${stamp})
  foreach(name ${libraries})
    add_dependencies(${name} velvo_layers)
  endforeach()
endfunction()
