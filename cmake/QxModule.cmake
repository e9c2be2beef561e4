# qx_add_module(NAME SOURCES...): a subsystem's sources built once as objects
# that go into the shared library and into the tests. Names are hidden unless
# marked QX_API; nothing inside throws.
function(qx_add_module name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name}
    PUBLIC ${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}/include
           ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/common/src)
  target_compile_definitions(${name} PRIVATE QXSUPPORT_BUILDING)
  # The library's calls to its own exported functions bind to them: a program
  # defining a function of the same name does not take them over.
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
    -fno-semantic-interposition $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  target_link_libraries(${name} PUBLIC Threads::Threads)
  if(NOT name STREQUAL "qx_common")
    target_link_libraries(${name} PUBLIC qx_common)
  endif()
  set_property(GLOBAL APPEND PROPERTY QX_MODULES ${name})
endfunction()
