// Kestrow.ManagedLocale in a .NET 10 host, from the NuGet package: the
// runtime finds the native library in the package's folder for this
// platform, and every method answers as the kestrow tool (a host of the C++
// class) answers. The environment gives the library folders of the test's
// own: drive C:, the temporary folder, the settings and the job store.
using System;
using System.Diagnostics;
using System.IO;
using System.Text;
using System.Threading;
using System.Xml;
using Xunit;

namespace Kestrow.PackageTests;

public class ManagedLocaleFromThePackage {
    // What the kestrow tool prints for the arguments, without its line break.
    static string Tool(params string[] arguments) {
        var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("KESTROW_CLI")!) {
            UseShellExecute = false,
            RedirectStandardOutput = true,
            StandardOutputEncoding = Encoding.UTF8,
        };
        foreach (string argument in arguments) start.ArgumentList.Add(argument);
        using Process tool = Process.Start(start)!;
        string output = tool.StandardOutput.ReadToEnd();
        tool.WaitForExit();
        Assert.Equal(0, tool.ExitCode);
        return output.TrimEnd('\n');
    }

    static string Scratch(string name) {
        string folder = Path.Combine(Environment.GetEnvironmentVariable("TEMP")!, name);
        Directory.CreateDirectory(folder);
        return folder;
    }

    [Fact]
    public void TheRegistrationRequestReadsBackAsXml() {
        using var locale = new ManagedLocale();
        string request = locale.GetSystemInfo("Switzerland", 0);
        Assert.Equal(Tool("registration", "--country", "Switzerland", "--app-id", "0"), request);
        var document = new XmlDocument();
        document.LoadXml(request);
        var foundation = (XmlElement)document.SelectSingleNode(
            "/registration-request/payload/registration/FoundationBlock")!;
        Assert.Equal("41", foundation.GetAttribute("tele_country_access_cd"));
        var library = (XmlElement)document.SelectSingleNode("//LibraryBlock")!;
        Assert.Equal(locale.GetOSValue().ToString("000"), library.GetAttribute("operating_system"));
    }

    [Fact]
    public void TheCountryListReadsBackAsXmlAndNamesTheUsersCountry() {
        var locale = new ManagedLocale();
        string code = locale.GetTwoLetterCountryCode();
        Assert.Equal(Tool("country-code"), code);
        var document = new XmlDocument();
        document.LoadXml(locale.GetCountryList());
        Assert.Equal(code, document.SelectSingleNode("/CListRoot/DefCntr")!.InnerText);
        XmlNodeList countries = document.SelectNodes("/CListRoot/Country")!;
        Assert.True(countries.Count > 200, $"{countries.Count} countries");
        Assert.NotNull(document.SelectSingleNode($"/CListRoot/Country[iso='{code}']/CName"));
    }

    [Fact]
    public void TheOperatingSystemCodeAndTheAdministratorCheckAreTheFacades() {
        var locale = new ManagedLocale();
        Assert.Equal(Tool("os-code"), locale.GetOSValue().ToString());
        Assert.Equal(Tool("is-admin"), locale.IsUserInAdminGroup() ? "true" : "false");
    }

    [Fact]
    public void TheShortcutIsTheOneTheFacadeMakes() {
        string folder = Scratch("shortcut");
        string viaClass = Path.Combine(folder, "class.lnk"), viaTool = Path.Combine(folder, "tool.lnk");
        File.Delete(viaClass);
        File.Delete(viaTool);
        new ManagedLocale().CreateDeskTopShortCut("/opt/app/run", viaClass, "An app", "/opt/app",
                                                  null, "--start");
        Tool("shortcut", "/opt/app/run", viaTool, "--description", "An app", "--workdir",
             "/opt/app", "--args", "--start");
        Assert.Equal(File.ReadAllBytes(viaTool), File.ReadAllBytes(viaClass));
    }

    [Fact]
    public void ABackgroundJobTransfersAndIsCleanedAway() {
        string folder = Scratch("transfer");
        string source = Path.Combine(folder, "source.txt"), local = Path.Combine(folder, "copy.txt");
        File.WriteAllText(source, "copied in the background");
        File.Delete(local);
        var locale = new ManagedLocale();
        locale.CleanBitsJob("package-job");  // what an earlier run may have left
        locale.StartBitsJob("file://" + source, local, "/bin/true", "package-job", null);
        DateTime until = DateTime.Now.AddSeconds(60);
        while (!Tool("transfer", "list").Contains("\tpackage-job\ttransferred\t")) {
            Assert.True(DateTime.Now < until, "the job never transferred");
            Thread.Sleep(100);
        }
        locale.CleanBitsJob("package-job");
        Assert.DoesNotContain("\tpackage-job\t", Tool("transfer", "list"));
        Assert.False(File.Exists(local));  // cancelled before it was completed
    }
}
