// The source of the library that precompiles the standard headers for every library of the build.
