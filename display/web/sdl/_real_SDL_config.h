/* The browser edition takes only SDL's key and modifier constants from its headers (the
   window's key table, display/window/keys.cpp), and links nothing of SDL: this stands in for
   the platform's configuration header, which describes a native build. */
#define HAVE_LIBC 1
#define HAVE_STDINT_H 1
#define HAVE_STDIO_H 1
#define HAVE_STDLIB_H 1
#define HAVE_STRING_H 1
#define HAVE_STDARG_H 1
#define HAVE_MATH_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_CTYPE_H 1
#define HAVE_LIMITS_H 1
#define HAVE_FLOAT_H 1
#define HAVE_SYS_TYPES_H 1
