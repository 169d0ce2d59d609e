// Kestrow's class for .NET hosts: Kestrow.ManagedLocale over the C interface
// of the native library (kestrow.dll on Windows, libkestrow.so elsewhere,
// beside this assembly or on the loader's path). Its text goes to the library
// as the runtime copies it into global-heap or task-memory blocks, and comes
// back as strings that the runtime makes from the library's UTF-16 text.
//
// Every method may be called from any thread, and from several processes of
// one user, at once: the library makes one registration request or country
// list of a process at a time, and runs each of the maker's tools for one
// process of the user at a time.
using System;
using System.Runtime.InteropServices;

namespace Kestrow {

public class ManagedLocale : IDisposable {
    // The global-heap copy of s, read back up to its first NUL; a null s
    // gives an empty string.
    public static void MarshalString(string s, ref string os) {
        IntPtr block = Marshal.StringToHGlobalUni(s);
        try {
            os = block == IntPtr.Zero ? "" : Marshal.PtrToStringUni(block);
        } finally {
            Marshal.FreeHGlobal(block);
        }
    }

    // Cancels the calling user's background download jobs of that name.
    public void CleanBitsJob(string JobName) {
        using (var name = new HGlobalText(JobName)) {
            Native.kestrow_clean_bits_job(name.Block);
        }
    }

    // Hands one download to the background transfer service, with a program
    // that it runs for the job.
    public void StartBitsJob(string UrlPath, string RemoteFilePath, string ExePath, string JobName,
                             string ExeParam) {
        using (var url = new HGlobalText(UrlPath))
        using (var local = new HGlobalText(RemoteFilePath))
        using (var program = new HGlobalText(ExePath))
        using (var name = new HGlobalText(JobName))
        using (var parameter = new HGlobalText(ExeParam)) {
            Native.kestrow_start_bits_job(url.Block, local.Block, program.Block, name.Block,
                                          parameter.Block);
        }
    }

    // The operating-system code: 11, 12, 29, 46 to 54, or 98.
    public uint GetOSValue() {
        return Native.kestrow_get_os_value();
    }

    // The product-registration request.
    public string GetSystemInfo(string CountryName, int AppID) {
        using (var country = new HGlobalText(CountryName)) {
            return Native.TakeText(Native.kestrow_get_system_info(country.Block, AppID));
        }
    }

    // A shell link at LnkPath to FilePath.
    public void CreateDeskTopShortCut(string FilePath, string LnkPath, string LnkDescription,
                                      string WorkDir, string IconPath, string Args) {
        string[] texts = {FilePath, LnkPath, LnkDescription, WorkDir, IconPath, Args};
        var blocks = new IntPtr[texts.Length];
        try {
            // A null string gives a null pointer and no block (Mono's copy
            // would throw for it).
            for (int i = 0; i < texts.Length; ++i) {
                blocks[i] = texts[i] == null ? IntPtr.Zero : Marshal.StringToCoTaskMemUni(texts[i]);
            }
            Native.kestrow_create_desktop_shortcut(blocks[0], blocks[1], blocks[2], blocks[3],
                                                   blocks[4], blocks[5]);
        } finally {
            foreach (IntPtr block in blocks) Marshal.FreeCoTaskMem(block);
        }
    }

    // The user's two-letter ISO country code; empty when the platform knows none.
    public string GetTwoLetterCountryCode() {
        return Native.TakeText(Native.kestrow_get_two_letter_country_code());
    }

    // The country list; prints a table of the nations to standard output.
    public string GetCountryList() {
        return Native.TakeText(Native.kestrow_get_country_list());
    }

    // Whether the user acts with the rights of the local Administrators group.
    public bool IsUserInAdminGroup() {
        return Native.kestrow_is_user_in_admin_group() != 0;
    }

    public ManagedLocale() {}

    // Disposal does nothing, and a disposed instance works as before.
    public void Dispose() {
        Dispose(true);
        GC.SuppressFinalize(this);
    }

    protected virtual void Dispose(bool disposing) {}

    // A string's global-heap copy, released when the call is done; a null
    // string gives a null block.
    private sealed class HGlobalText : IDisposable {
        public readonly IntPtr Block;
        public HGlobalText(string text) {
            Block = text == null ? IntPtr.Zero : Marshal.StringToHGlobalUni(text);
        }
        public void Dispose() { Marshal.FreeHGlobal(Block); }
    }

    private static class Native {
        private const string Library = "kestrow";

        // The library's text as a string (empty for none), released.
        public static string TakeText(IntPtr text) {
            if (text == IntPtr.Zero) return "";
            try {
                return Marshal.PtrToStringUni(text);
            } finally {
                kestrow_free_text(text);
            }
        }

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kestrow_get_system_info(IntPtr countryName, int appId);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern uint kestrow_get_os_value();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kestrow_get_two_letter_country_code();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kestrow_get_country_list();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int kestrow_is_user_in_admin_group();
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kestrow_create_desktop_shortcut(IntPtr filePath, IntPtr linkPath,
                                                                  IntPtr description,
                                                                  IntPtr workingDirectory,
                                                                  IntPtr iconPath, IntPtr arguments);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kestrow_start_bits_job(IntPtr url, IntPtr localName,
                                                         IntPtr program, IntPtr jobName,
                                                         IntPtr parameter);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kestrow_clean_bits_job(IntPtr jobName);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kestrow_free_text(IntPtr text);
    }
}

}  // namespace Kestrow
