/* callstat: the call statistics collector of the media side.
 *
 * A collector is a bag of text statistics keyed by integer ids, kept in ascending id order. Every
 * media component writes into one; the SDK renders it as id=value lists for the host and as the
 * sectioned one-line report that goes with a call's release. A stored value never holds a control
 * character (each becomes a blank), a semicolon (it becomes a comma) or invalid UTF-8 (each bad
 * byte becomes "?"), so the report stays one line that a signalling header can carry.
 *
 * Both device-manager libraries export these functions from one source. Handles are checked
 * against the live collectors: a null or stale handle stores nothing and logs a warning.
 * Any thread may call any function. */
#ifndef PRLDM_CALLSTAT_H
#define PRLDM_CALLSTAT_H

#include "orvcl/pod.h"

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* A new, empty collector; its creator frees it with callstat_destroy. */
tag_service_handle callstat_create(void);
/* Frees the collector; a null or stale handle does nothing. */
void callstat_destroy(tag_service_handle handle);

/* Append mode: a value already stored under the id gets "; " and the new text. A null text is
   taken as empty. */
void callstat_addstats(tag_service_handle handle, int id, const char* text);
void callstat_addstats_int(tag_service_handle handle, int id, int value);
/* Replace mode: the new text takes the stored value's place. */
void callstat_replacestats(tag_service_handle handle, int id, const char* text);
void callstat_replacestats_int(tag_service_handle handle, int id, int value);

/* Appends every entry of the source to the destination in append mode, in ascending id order.
   The source is copied first, so a collector may be appended to itself. */
void callstat_append(tag_service_handle destination, tag_service_handle source);

#ifdef __cplusplus
}

/* Renders "id=value&" for every entry into all, and for the ids below 500 into first. A null or
   stale handle leaves both unchanged. */
extern "C" void callstat_getstats(tag_service_handle handle, std::string& first, std::string& all);
/* The value of one id into out; out stays unchanged when the id (or the handle) is absent. */
extern "C" void callstat_getstats_by_name(tag_service_handle handle, int id, std::string& out);
/* The sectioned report: "AUDIO: [..]; AUDIO LEVEL: [..]; DECODING: [..]; ENCODING: [..];
   LOCAL RTCP: [..]; REMOTE RTCP: [..]; NETWORK: [..]". A null or stale handle leaves out
   unchanged. */
extern "C" void callstat_get_orvcallstats(tag_service_handle handle, std::string& out);
#endif

#endif
