// Kestrow.ManagedLocale under Mono, over the native library: every method
// through the .NET class gives what the C++ facade gives for the same inputs
// (the kestrow tool, which is a host of the C++ class, says what that is).
using System;
using System.Diagnostics;
using System.IO;
using System.Reflection;
using System.Text;
using System.Threading;
using System.Xml;
using NUnit.Framework;

namespace Kestrow.Tests {

[TestFixture]
public class ManagedLocaleTests {
    // What the kestrow tool prints for the arguments, without its line break.
    static string Tool(params string[] arguments) {
        var start = new ProcessStartInfo(Environment.GetEnvironmentVariable("KESTROW_CLI"),
                                         string.Join(" ", arguments));
        start.UseShellExecute = false;
        start.RedirectStandardOutput = true;
        start.StandardOutputEncoding = Encoding.UTF8;  // the tool prints UTF-8
        using (Process tool = Process.Start(start)) {
            string output = tool.StandardOutput.ReadToEnd();
            tool.WaitForExit();
            Assert.AreEqual(0, tool.ExitCode, "kestrow " + start.Arguments);
            return output.TrimEnd('\n');
        }
    }

    [Test]
    public void TheOperatingSystemCodeIsTheFacades() {
        using (var locale = new ManagedLocale()) {
            Assert.AreEqual(Tool("os-code"), locale.GetOSValue().ToString());
        }
    }

    [Test]
    public void TheCountryCodeAndTheCountryListAreTheFacades() {
        var locale = new ManagedLocale();
        Assert.AreEqual(Tool("country-code"), locale.GetTwoLetterCountryCode());
        // The tool prints the table, a line break, then the document.
        string printed = Tool("countries");
        string document = printed.Substring(printed.LastIndexOf('\n') + 1);
        Assert.AreEqual(document, locale.GetCountryList());
        Assert.That(document, Is.StringStarting("<CListRoot><DefCntr>"));
    }

    [Test]
    public void TheRegistrationRequestIsTheFacadesAndReadsBackAsXml() {
        var locale = new ManagedLocale();
        string request = locale.GetSystemInfo("Switzerland", 309);
        Assert.AreEqual(Tool("registration", "--country", "Switzerland", "--app-id", "309"),
                        request);
        var document = new XmlDocument();
        document.LoadXml(request);
        XmlElement foundation =
            (XmlElement)document.SelectSingleNode("/registration-request/payload/registration/FoundationBlock");
        Assert.AreEqual("41", foundation.GetAttribute("tele_country_access_cd"));
        Assert.AreEqual("", foundation.GetAttribute("model_id"));
        XmlElement branding = (XmlElement)document.SelectSingleNode("//BrandingSubBlock");
        Assert.AreEqual("001", branding.GetAttribute("brand"));
    }

    [Test]
    public void TheAdministratorCheckIsTheFacades() {
        Assert.AreEqual(Tool("is-admin"), new ManagedLocale().IsUserInAdminGroup() ? "true" : "false");
    }

    [Test]
    public void TheShortcutIsTheOneTheFacadeMakes() {
        string folder = Path.Combine(Environment.GetEnvironmentVariable("TEMP"), "shortcut");
        Directory.CreateDirectory(folder);
        string viaClass = Path.Combine(folder, "class.lnk");
        string viaTool = Path.Combine(folder, "tool.lnk");
        File.Delete(viaClass);
        File.Delete(viaTool);
        new ManagedLocale().CreateDeskTopShortCut("/opt/app/run", viaClass, "An app", "/opt/app",
                                                  "/opt/app/app.ico", null);
        Tool("shortcut", "/opt/app/run", viaTool, "--description", "\"An app\"", "--workdir",
             "/opt/app", "--icon", "/opt/app/app.ico");
        CollectionAssert.AreEqual(File.ReadAllBytes(viaTool), File.ReadAllBytes(viaClass));
        // A link in a folder that does not exist: nothing is made, nothing thrown.
        string nowhere = Path.Combine(folder, "no-such-folder", "x.lnk");
        new ManagedLocale().CreateDeskTopShortCut("/opt/app/run", nowhere, null, null, null, null);
        Assert.IsFalse(File.Exists(nowhere));
    }

    // The tool's line for the calling user's job of that name (its second
    // field, after the id), from the name on, or null.
    static string JobLine(string name) {
        foreach (string line in Tool("transfer", "list").Split('\n')) {
            int afterId = line.IndexOf('\t') + 1;
            if (afterId > 0 && line.Substring(afterId).StartsWith(name + "\t")) {
                return line.Substring(afterId);
            }
        }
        return null;
    }

    [Test]
    public void BackgroundJobsAreTheServicesOwn() {
        string folder = Path.Combine(Environment.GetEnvironmentVariable("TEMP"), "transfer");
        Directory.CreateDirectory(folder);
        string source = Path.Combine(folder, "source.txt");
        string local = Path.Combine(folder, "copy.txt");
        string cleaned = Path.Combine(folder, "cleaned.txt");
        File.WriteAllText(source, "copied in the background");
        File.Delete(local);
        var locale = new ManagedLocale();
        locale.CleanBitsJob("dotnet-job");  // what an earlier run may have left
        locale.StartBitsJob("file://" + source, local, "/bin/true", "dotnet-job", null);

        // Another process sees the job and completes it.
        DateTime until = DateTime.Now.AddSeconds(60);
        string line;
        while ((line = JobLine("dotnet-job")) == null || !line.StartsWith("dotnet-job\ttransferred\t")) {
            Assert.That(DateTime.Now < until, "the job never transferred: " + line);
            Thread.Sleep(100);
        }
        Assert.AreEqual(local, Tool("transfer", "complete", "dotnet-job"));
        Assert.AreEqual("copied in the background", File.ReadAllText(local));

        // A job cleaned up at once is gone, whatever it had reached, and leaves no file.
        locale.StartBitsJob("file://" + source, cleaned, "/bin/true", "dotnet-cleaned", null);
        locale.CleanBitsJob("dotnet-cleaned");
        Assert.IsNull(JobLine("dotnet-cleaned"));
        Assert.IsFalse(File.Exists(cleaned));
    }

    [Test]
    public void NullAndNulCarryingStringsAreTheHostsOwn() {
        var locale = new ManagedLocale();
        // A name with a NUL inside is read up to it; a null one is an empty name.
        Assert.AreEqual(locale.GetSystemInfo("Switzerland", 0),
                        locale.GetSystemInfo("Switzerland\0Austria", 0));
        Assert.AreEqual(locale.GetSystemInfo("", 0), locale.GetSystemInfo(null, 0));
        string copy = "earlier";
        ManagedLocale.MarshalString("ab\0cd", ref copy);
        Assert.AreEqual("ab", copy);
        ManagedLocale.MarshalString(null, ref copy);
        Assert.AreEqual("", copy);
    }

    // What a loader sees of the assembly: built for the 2.0 runtime, which
    // the oldest host runs in, referencing nothing newer, of the project's
    // version and signed with the project's key.
    [Test]
    public void TheAssemblyIsForTheVersion2RuntimeOfTheProjectsVersionAndStrongNamed() {
        Assembly assembly = typeof(ManagedLocale).Assembly;
        Assert.AreEqual("v2.0.50727", assembly.ImageRuntimeVersion);
        AssemblyName[] references = assembly.GetReferencedAssemblies();
        Assert.IsNotEmpty(references);
        foreach (AssemblyName reference in references) {
            Assert.That(reference.Version <= new Version(2, 0, 0, 0), reference.FullName);
        }
        AssemblyName name = assembly.GetName();
        Assert.AreEqual(new Version(Environment.GetEnvironmentVariable("KESTROW_VERSION") + ".0"),
                        name.Version);
        var key = new StrongNameKeyPair(
            File.ReadAllBytes(Environment.GetEnvironmentVariable("KESTROW_ASSEMBLY_KEY")));
        CollectionAssert.AreEqual(key.PublicKey, name.GetPublicKey());
        Assert.AreEqual(8, name.GetPublicKeyToken().Length);
    }

    [Test]
    public void DisposingTwiceChangesNothing() {
        var locale = new ManagedLocale();
        uint before = locale.GetOSValue();
        locale.Dispose();
        locale.Dispose();
        Assert.AreEqual(before, locale.GetOSValue());
        Assert.IsInstanceOf<IDisposable>(locale);
    }
}

}  // namespace Kestrow.Tests
