// Whether this script host can create the control: the second argument says
// what is expected, "created" (a registration this host's bitness sees, and a
// DLL it can load) or "refused" (none: the system's "cannot create object",
// as a script sees it). Reports to the file named by the first argument and
// closes with the tally line "N checks, F failed"; exits with F.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var report = fso.CreateTextFile(WScript.Arguments.Item(0), true);
var expected = WScript.Arguments.Item(1);
var checks = 0, failures = 0;
var progIds = ["OrqVumara2.Vumara2", "OrqVumara2.Vumara2.2"];
for (var i = 0; i < progIds.length; i++) {
  var got;
  try {
    var c = new ActiveXObject(progIds[i]);
    c.LineCount = 33;
    got = c.LineCount === 33 ? "created" : "created, but LineCount reads " + c.LineCount;
    c = null;
  } catch (e) {
    got = "refused";
    report.WriteLine("     " + progIds[i] + ": error 0x" + (e.number >>> 0).toString(16) + " " + e.description);
  }
  checks++;
  if (got === expected) {
    report.WriteLine("ok   " + progIds[i] + " " + got);
  } else {
    failures++;
    report.WriteLine("FAIL " + progIds[i] + ": " + got + ", expected " + expected);
  }
}
report.WriteLine(checks + " checks, " + failures + " failed");
report.Close();
WScript.Quit(failures);
