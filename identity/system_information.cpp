// The system-information tool source: the maker's ORSKSi.exe, beside the
// host's executable, is copied to the temporary folder, run hidden with
// " /s" and waited for; it leaves "%Temp%\ORSKSi.ini", whose section
// ParsedORSKSystemInformation gives the product number (cut at its last
// '#'), the serial number and the product name.
//
// A tool that cannot be copied leaves an earlier copy to run; a tool that
// cannot be run leaves an earlier output file to be read. A path too long for
// its buffer is not used. The user's processes take turns with the copy and
// the output file (see tool_lock.h).
#include <cstring>

#include "identity/host_paths.h"
#include "identity/record.h"
#include "identity/sources.h"
#include "identity/tool_lock.h"

namespace Kestrow::Locale {

void ORSKSiExe(RunOnce* whileToolRuns) {
    const ToolLock lock("Local\\Kestrow.ORSKSi");
    char temporaryTool[260] = {};
    char toolOutput[260] = {};
    const bool toolPathFits = ExpandedPath("%Temp%\\ORSKSi.exe", temporaryTool);
    const bool outputPathFits = ExpandedPath("%Temp%\\ORSKSi.ini", toolOutput);

    HostFolder host;
    char sourceTool[260] = {};
    if (toolPathFits && HostExecutableFolder(host) && SystemInformationToolPath(host, sourceTool)) {
        CopyFileA(sourceTool, temporaryTool, FALSE);
    }

    if (toolPathFits) {
        SHELLEXECUTEINFOA launch;
        std::memset(&launch, 0, sizeof launch);
        launch.cbSize = sizeof launch;
        launch.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST | SEE_MASK_FLAG_NO_UI;
        launch.lpFile = temporaryTool;
        launch.lpParameters = " /s";
        launch.nShow = SW_HIDE;
        if (ShellExecuteExA(&launch) && launch.hProcess != nullptr) {
            if (whileToolRuns != nullptr) (*whileToolRuns)();
            WaitForSingleObject(launch.hProcess, INFINITE);
            // A failing close changes nothing for the request. The guard
            // catches C++ exceptions only: GCC has no __try, so a structured
            // exception of Windows (raised for a bad handle only under a
            // debugger) is not caught here.
            try {
                CloseHandle(launch.hProcess);
            } catch (...) {
            }
        }
    }

    if (outputPathFits) {
        constexpr const char* kSection = "ParsedORSKSystemInformation";
        GetPrivateProfileStringA(kSection, "Product Number", "", tszProductNumber, 64, toolOutput);
        GetPrivateProfileStringA(kSection, "Serial Number", "", tszSerialNumber, 64, toolOutput);
        GetPrivateProfileStringA(kSection, "Product Name", "", tszProductName, 64, toolOutput);
    }
    if (char* numberSign = StrRChrA(tszProductNumber, nullptr, '#')) *numberSign = '\0';
}

}  // namespace Kestrow::Locale
