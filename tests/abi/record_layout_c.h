/* Offsets and sizes of the host records as computed by the C compiler. */
#ifndef ISOWEAVER_TESTS_RECORD_LAYOUT_C_H
#define ISOWEAVER_TESTS_RECORD_LAYOUT_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IwCField {
  const char* name; /* "Record.field" or "sizeof Record" */
  size_t value;
} IwCField;

extern const IwCField iw_c_fields[];
extern const size_t iw_c_field_count;

#ifdef __cplusplus
}
#endif

#endif
