# A Visual C++-style toolchain for the consumer test: clang-cl compiling for
# Windows and lld-link, as a Visual Studio project links. There is no Windows
# SDK or C runtime here, so the compiler checks stop at compiling and no
# default libraries are named. CLANG_CL, LLD_LINK and LLVM_LIB name the
# tools; MSVC_TARGET is i686-pc-windows-msvc (32-bit) or
# x86_64-pc-windows-msvc (x64).
set(CMAKE_SYSTEM_NAME Windows)
if(MSVC_TARGET MATCHES "^x86_64-")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR X86)
endif()
set(CMAKE_C_COMPILER ${CLANG_CL})
set(CMAKE_C_COMPILER_TARGET ${MSVC_TARGET})
set(CMAKE_LINKER ${LLD_LINK})
set(CMAKE_AR ${LLVM_LIB})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CLANG_CL LLD_LINK LLVM_LIB MSVC_TARGET)
