# The 32-bit Windows build (cmake/mingw-w64-i686.cmake): the plug-in
# zek_YB62.dll, the services stand-in zek_services.dll with its import
# library, the package alone as yb62.dll, and the test runner that drives
# them under wine.  Included from the top-level CMakeLists.txt.
#
# - SSE2 arithmetic (not the x87 stack), so that results agree with the
#   64-bit Linux build to rounding.
# - The compiler's runtime (libgcc, libstdc++, winpthread) is linked
#   statically: the DLLs import system DLLs only.
# - BLAS: the routines on Eigen in blas_eigen/ (no packaged Windows BLAS).
# - Exports: module-definition files; zek_YB62.dll exports GetFactoryLASystem
#   only, undecorated.
add_compile_options(-msse2 -mfpmath=sse)
# windows.h without the COM headers: the framework's interfaces have their
# own IUnknown (same layout, its own identifier type).
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
add_link_options(-static)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
# The package's routines are exported by yb62.def, not by attributes, so that
# the same objects can be linked into the plug-in without being exported.
add_compile_definitions(YB62_API=)

add_subdirectory(blas_eigen)
set(BLAS_LIBRARIES yb62_blas_eigen)

add_subdirectory(output)
add_subdirectory(scaling)
add_subdirectory(sparse_lu)
target_sources(yb62 PRIVATE ${PROJECT_SOURCE_DIR}/cmake/yb62.def)

# Platform layer: the Windows files of platform/.
add_library(zek_services SHARED platform/zek_services_windows.cpp platform/zek_services_strings.cpp)
target_include_directories(zek_services PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zek_services PRIVATE yb62_warnings)
target_compile_definitions(zek_services PRIVATE ZEK_SERVICES_VERSION="${PROJECT_VERSION}")

add_library(zek_platform STATIC platform/fp_guard_windows.cpp platform/private_files_windows.cpp)
target_include_directories(zek_platform PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zek_platform PRIVATE yb62_warnings)

# How the plug-in binds the framework's services: the import library made
# from platform/zek_services_binding.def (the one place that names the
# services library's exports).
set(YB62_SERVICES_BINDING ${CMAKE_BINARY_DIR}/lib/zek_services_binding.a)
add_custom_command(OUTPUT ${YB62_SERVICES_BINDING}
    COMMAND ${CMAKE_DLLTOOL} -d ${PROJECT_SOURCE_DIR}/platform/zek_services_binding.def -l ${YB62_SERVICES_BINDING}
    DEPENDS ${PROJECT_SOURCE_DIR}/platform/zek_services_binding.def
    COMMENT "Import library for the services binding")
add_custom_target(zek_services_binding_lib DEPENDS ${YB62_SERVICES_BINDING})
add_library(zek_services_binding INTERFACE)
target_link_libraries(zek_services_binding INTERFACE ${YB62_SERVICES_BINDING})
add_dependencies(zek_services_binding zek_services_binding_lib)

# The plug-in: the same sources as on Linux.
file(GLOB YB62_PLUGIN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/*.cpp)
add_library(zek_YB62 SHARED ${YB62_PLUGIN_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/zek_YB62.def)
target_include_directories(zek_YB62 PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zek_YB62 PRIVATE yb62_warnings yb62_static zek_platform zek_services_binding)
add_dependencies(zek_YB62 zek_services)

if(YB62_BUILD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
