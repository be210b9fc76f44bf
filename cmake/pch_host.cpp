// The empty file a precompiled header is built with (cmake/SorvinPrecompiledHeaders.cmake).
