// Kestrow's public class: what a setup or registration application asks
// about the computer it runs on.
#pragma once

#include <cstdint>

#include <kestrow/host_runtime.h>

namespace Kestrow {

// Instances hold nothing and are interchangeable; every method runs its work
// on the calling thread and returns when it is done. No method throws but for
// the host's own std::bad_alloc when a string cannot be copied.
//
// Every method may be called from any thread, and from several processes of
// one user, at once. GetSystemInfo and GetCountryList wait while another
// thread of the process runs either (they share the process's identity record
// and country list); a request whose identity source runs one of the maker's
// tools waits while another process of the user runs that tool, whose files
// in the temporary folder have fixed names.
class ManagedLocale : public Host::Object, public Host::IDisposable {
public:
    ManagedLocale();
    ~ManagedLocale() override;

    // Sets os to the text of s up to its first NUL; a null s leaves os empty.
    static void MarshalString(const Host::String& s, WideString& os);

    // Cancels every background download job of the calling user named
    // JobName, whatever its state. Reports nothing.
    void CleanBitsJob(const Host::String& JobName);

    // Hands the download of UrlPath to the local file RemoteFilePath to the
    // platform's background transfer service as a new job named JobName,
    // whose notify program ExePath the service runs when the job has
    // transferred or failed; the file appears once the job is completed.
    // ExeParam is not used. Returns at once and reports nothing.
    void StartBitsJob(const Host::String& UrlPath, const Host::String& RemoteFilePath,
                      const Host::String& ExePath, const Host::String& JobName,
                      const Host::String& ExeParam);

    // The product-registration request: one line of XML describing this
    // computer, its identity values from the maker's tool or library that
    // AppID chooses, its telephony country code that of the country named
    // CountryName in the telephony service's list. A null CountryName counts
    // as an empty one.
    Host::String GetSystemInfo(const Host::String& CountryName, std::int32_t AppID);

    // The operating-system code: 11, 12 or 29 for editions of Windows XP, 46 to
    // 54 for editions of Windows Vista, 98 for every other system.
    std::uint32_t GetOSValue();

    // Saves a shortcut at LnkPath to the file FilePath, with the description,
    // working directory, icon (its first) and arguments given; any of them may
    // be null. Nothing tells whether it was made. On Windows it is the shell's
    // link file; on Linux the same format, or a desktop entry that starts the
    // target when LnkPath ends in ".desktop".
    void CreateDeskTopShortCut(const Host::String& FilePath, const Host::String& LnkPath,
                               const Host::String& LnkDescription, const Host::String& WorkDir,
                               const Host::String& IconPath, const Host::String& Args);

    // The user's two-letter ISO country code, such as CH; empty when the
    // platform knows none.
    Host::String GetTwoLetterCountryCode();

    // The country list: <CListRoot><DefCntr>CH</DefCntr> and one
    // <Country><iso>..</iso><CName>..</CName></Country> per nation. Also prints
    // a table of the nations to standard output.
    Host::String GetCountryList();

    // Whether the current user acts with the rights of the local
    // Administrators group: the group enabled in the calling thread's token
    // (not for deny only, as in a filtered token) and the process at the High
    // or Medium integrity level.
    bool IsUserInAdminGroup();

    // Disposal does nothing, and a disposed instance works as before.
    void Dispose() final;

protected:
    virtual void Dispose(bool disposing);
};

}  // namespace Kestrow
