/* Kestrow's C interface: what the shared library (kestrow.dll, libkestrow.so)
 * exports, one function for each method of Kestrow::ManagedLocale, for hosts
 * that load the library at run time (the .NET class Kestrow.ManagedLocale
 * among them).
 *
 * Text is NUL-terminated UTF-16. A null argument is the host's null string;
 * text is read up to its first NUL. Text that a function returns is the
 * caller's, to be released with kestrow_free_text; it is never null but when
 * memory runs out. Nothing is thrown across the interface: a failure becomes
 * the documented value of the method (an empty text, 98, false, or nothing).
 * The functions follow the C calling convention.
 *
 * Every function may be called from any thread, and from several processes
 * of one user, at once. A registration request or a country list of one
 * thread waits while another thread of the process makes one (they share the
 * process's identity record and list), and a request whose identity source
 * runs one of the maker's tools waits while another process of the user runs
 * that tool (its files in the temporary folder have fixed names). */
#ifndef KESTROW_KESTROW_H
#define KESTROW_KESTROW_H

#include <stdint.h>

#include "kestrow/kestrow_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A UTF-16 code unit. */
typedef uint16_t kestrow_char;

/* The product-registration request (ManagedLocale::GetSystemInfo). */
KESTROW_API kestrow_char* kestrow_get_system_info(const kestrow_char* country_name, int32_t app_id);

/* The operating-system code (ManagedLocale::GetOSValue). */
KESTROW_API uint32_t kestrow_get_os_value(void);

/* The user's two-letter country code (ManagedLocale::GetTwoLetterCountryCode). */
KESTROW_API kestrow_char* kestrow_get_two_letter_country_code(void);

/* The country list; prints a table of the nations to standard output
 * (ManagedLocale::GetCountryList). */
KESTROW_API kestrow_char* kestrow_get_country_list(void);

/* Whether the user acts with the rights of the local Administrators group:
 * 1 or 0 (ManagedLocale::IsUserInAdminGroup). */
KESTROW_API int32_t kestrow_is_user_in_admin_group(void);

/* Saves a shell link at link_path that starts file_path; any argument but
 * link_path may be null (ManagedLocale::CreateDeskTopShortCut). */
KESTROW_API void kestrow_create_desktop_shortcut(const kestrow_char* file_path,
                                                 const kestrow_char* link_path,
                                                 const kestrow_char* description,
                                                 const kestrow_char* working_directory,
                                                 const kestrow_char* icon_path,
                                                 const kestrow_char* arguments);

/* Starts a background download job job_name of url to the local file
 * local_name, which runs program once the job has transferred or failed;
 * parameter is not used; any argument may be null
 * (ManagedLocale::StartBitsJob). */
KESTROW_API void kestrow_start_bits_job(const kestrow_char* url, const kestrow_char* local_name,
                                        const kestrow_char* program, const kestrow_char* job_name,
                                        const kestrow_char* parameter);

/* Cancels the calling user's background download jobs named job_name,
 * whatever their state (ManagedLocale::CleanBitsJob). */
KESTROW_API void kestrow_clean_bits_job(const kestrow_char* job_name);

/* Releases text that a function of this interface returned; null does nothing. */
KESTROW_API void kestrow_free_text(kestrow_char* text);

#ifdef __cplusplus
}
#endif

#endif
