# Install rules and the exported CMake package (included from the top level).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(yb62 PROPERTIES EXPORT_NAME routines)
set(YB62_INSTALL_TARGETS yb62 yb62_api)
if(TARGET zek_YB62)
  # The plug-in finds the services library beside itself.
  set_target_properties(zek_YB62 PROPERTIES EXPORT_NAME plugin INSTALL_RPATH "$ORIGIN")
  # The services stand-in the plug-in links; its headers stay in the tree.
  set_target_properties(zek_services PROPERTIES EXPORT_NAME services
                        INTERFACE_INCLUDE_DIRECTORIES "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>")
  list(APPEND YB62_INSTALL_TARGETS zek_YB62 zek_services)
endif()
install(TARGETS ${YB62_INSTALL_TARGETS} EXPORT yb62Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/yb62/yb62.h ${PROJECT_SOURCE_DIR}/include/yb62/sparse_lu.hpp
              ${PROJECT_SOURCE_DIR}/include/yb62/yb62_c.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/yb62)
install(EXPORT yb62Targets NAMESPACE yb62:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/yb62)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/yb62Config.cmake.in
                              ${PROJECT_BINARY_DIR}/yb62Config.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/yb62)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/yb62ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/yb62Config.cmake ${PROJECT_BINARY_DIR}/yb62ConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/yb62)
# Relocatable: the prefix is found from where the file lies.
file(RELATIVE_PATH YB62_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/yb62.pc.in ${PROJECT_BINARY_DIR}/yb62.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/yb62.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/yb62)

# Aliases for projects that use this one through add_subdirectory.
add_library(yb62::routines ALIAS yb62)
if(TARGET zek_YB62)
  add_library(yb62::plugin ALIAS zek_YB62)
endif()
