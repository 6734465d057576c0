/**
 * @file version.h
 * @brief The version of the vumara headers, for C and C++ alike.
 *
 * The one place the project's version is written: the build reads it from
 * here, and `<vumara/vumara.h>` and `<vumara/vumara_c.h>` both include it.
 * The macros tell the version of the headers a program was compiled with;
 * vumara::Version() and vumara_version() tell that of the library it runs
 * with. A program that needs a call added in a later version tests
 * ::VUMARA_VERSION_NUMBER at compile time.
 */
#ifndef VUMARA_VERSION_H_
#define VUMARA_VERSION_H_

/** The major version: a new one breaks the interface (and the soname, libvumara.so.2). */
#define VUMARA_VERSION_MAJOR 2
/** The minor version: a new one adds to the interface and breaks nothing. */
#define VUMARA_VERSION_MINOR 0
/** The patch version: a new one mends without changing the interface. */
#define VUMARA_VERSION_PATCH 0
/** The version as one number, major * 10000 + minor * 100 + patch: 20000 for 2.0.0. */
#define VUMARA_VERSION_NUMBER (VUMARA_VERSION_MAJOR * 10000 + VUMARA_VERSION_MINOR * 100 + VUMARA_VERSION_PATCH)

#endif
