/* Linked into every program of a sanitized build: a library that unloads itself (a driver, a
   plugin) stays mapped to the end of the process, so that a report at exit names the frames of
   what it allocated rather than "<unknown module>". */
int dlclose(void* handle);

int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
