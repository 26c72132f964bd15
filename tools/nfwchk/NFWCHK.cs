// Framework checker: uses one type of each framework library the installed
// products rely on and exits 0 only when every one of them loads and works.
// On the first failure it prints the reason and exits with -1.
using System;
using System.Collections.Specialized;
using System.Configuration;
using System.Configuration.Install;
using System.Data;
using System.Drawing;
using System.Management;
using System.Runtime.CompilerServices;
using System.Runtime.Serialization.Formatters.Soap;
using System.ServiceProcess;
using System.Transactions;
using System.Windows.Forms;
using System.Xml;

internal static class FrameworkCheck {
    // Each step sits in its own method, kept out of line, so that a library that
    // cannot be loaded fails that step (when the method is compiled) and not the
    // whole program before the first line is printed.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseDrawing() {
        using (Bitmap bitmap = new Bitmap(10, 10)) {
            bitmap.SetPixel(0, 0, Color.Black);
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseXml() {
        XmlDocument document = new XmlDocument();
        document.LoadXml("<check/>");
    }

    // A form needs a display; the installer may run without one, so the library
    // is loaded and one of its display-independent types is used instead.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseWindowsForms() {
        Padding padding = new Padding(1);
        if (padding.All != 1 || typeof(Form).Assembly == null) {
            throw new InvalidOperationException("System.Windows.Forms types are not usable");
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseConfiguration() {
        NameValueCollection settings = ConfigurationManager.AppSettings;
        if (settings == null) {
            throw new InvalidOperationException("no application settings");
        }
    }

    // The management classes query the system's management service, which this
    // system does not have; loading the library and resolving its types is the check.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseManagement() {
        if (typeof(ManagementObject).Assembly.GetType("System.Management.ManagementPath") == null) {
            throw new InvalidOperationException("System.Management types are missing");
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseTransactions() {
        using (TransactionScope scope = new TransactionScope()) {
            scope.Complete();
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseData() {
        DataTable table = new DataTable("check");
        table.Columns.Add("id", typeof(int));
        table.Rows.Add(1);
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseAccessibility() {
        if (typeof(Accessibility.IAccessible).Assembly == null) {
            throw new InvalidOperationException("Accessibility is not loaded");
        }
    }

    // A service controller talks to the system's service manager, which is not
    // there to ask; the library's types and values are what is checked.
    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseServiceProcess() {
        if (ServiceControllerStatus.Running.ToString() != "Running" || typeof(ServiceController).Assembly == null) {
            throw new InvalidOperationException("System.ServiceProcess types are not usable");
        }
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseConfigurationInstall() {
        Installer installer = new Installer();
        installer.Installers.Clear();
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void UseSoap() {
        SoapFormatter formatter = new SoapFormatter();
        if (formatter.Binder != null) {
            throw new InvalidOperationException("unexpected SOAP binder");
        }
    }

    private static int Main() {
        string[] names = {
            "System.Drawing", "System.Xml", "System.Windows.Forms", "System.Configuration",
            "System.Management", "System.Transactions", "System.Data", "Accessibility",
            "System.ServiceProcess", "System.Configuration.Install",
            "System.Runtime.Serialization.Formatters.Soap",
        };
        Action[] steps = {
            UseDrawing, UseXml, UseWindowsForms, UseConfiguration, UseManagement, UseTransactions,
            UseData, UseAccessibility, UseServiceProcess, UseConfigurationInstall, UseSoap,
        };
        try {
            for (int i = 0; i < steps.Length; ++i) {
                steps[i]();
                Console.WriteLine(".Net Framework 2.0 " + names[i] + " is well.");
            }
        } catch (Exception e) {
            Console.WriteLine("Check .Net Framework 2.0 Error:" + e.Message);
            return -1;
        }
        return 0;
    }
}
