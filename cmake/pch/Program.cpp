// The source of the programs that precompile the standard (and test framework) headers for every
// program, or every test program, of the build.
int main()
{
    return 0;
}
