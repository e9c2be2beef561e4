# The classic ONC RPC header set under qx/compat (installed with the RPC
# headers): the CMake target qxsupport::compat and the pkg-config module
# qxsupport-compat, both of which put that directory on the include path
# and link the shared library.
add_library(qxsupport_compat INTERFACE)
add_library(qxsupport::compat ALIAS qxsupport_compat)
set_target_properties(qxsupport_compat PROPERTIES EXPORT_NAME compat)
target_include_directories(qxsupport_compat INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/rpc/include/qx/compat>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/qx/compat>)
target_link_libraries(qxsupport_compat INTERFACE qxsupport)
install(TARGETS qxsupport_compat EXPORT qxsupportTargets)

# Written at install time, for the prefix installed under (as qxsupport.pc).
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(qx_compat_pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(qx_compat_pc_includedir "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}") # a literal ${prefix}
endif()
install(CODE "
  set(QX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QX_PC_INCLUDEDIR [[${qx_compat_pc_includedir}]])
  set(QX_PC_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/qxsupport-compat.pc.in\"
                 \"${CMAKE_BINARY_DIR}/pkgconfig/qxsupport-compat.pc\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/qxsupport-compat.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
