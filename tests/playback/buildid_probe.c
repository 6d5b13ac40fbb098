/* A library with a build-id given at link time, for reading build-ids. */
int velmora_buildid_probe = 1;
