// An automation client of the control in JScript, the other script language
// of the system's script host: created by both program identifiers, every
// default read, every writable property written and read back on an object
// of its own, the methods called, and a write of the wrong type refused.
// Reports one line per check to the file named by the first argument and
// closes with the tally line "N checks, F failed"; exits with F.
var fso = new ActiveXObject("Scripting.FileSystemObject");
var report = fso.CreateTextFile(WScript.Arguments.Item(0), true);
var checks = 0, failures = 0;

function check(what, got, expected) {
  checks++;
  if (got === expected) {
    report.WriteLine("ok   " + what);
  } else {
    failures++;
    report.WriteLine("FAIL " + what + ": got " + got + ", expected " + expected);
  }
}

var progIds = ["OrqVumara2.Vumara2", "OrqVumara2.Vumara2.2"];

// name, default, a value to write, the value read back after it.
// Booleans are VARIANT_BOOL: a stored 1 reads as true as -1 does.
var properties = [
  ["BackColor", 0x000000, 0x123456, 0x123456],
  ["BorderStyle", 0, 3, 3],
  ["BorderColor", 0x000000, 0x0000ff, 0x0000ff],
  ["LineLowColor", 0x00ff00, 0x010203, 0x010203],
  ["LineMidColor", 0x00ffff, 0x040506, 0x040506],
  ["LineHighColor", 0x0000ff, 0x070809, 0x070809],
  ["BackLineLowColor", 0x005500, 0x0a0b0c, 0x0a0b0c],
  ["BackLineMidColor", 0x005555, 0x0d0e0f, 0x0d0e0f],
  ["BackLineHighColor", 0x000055, 0x101112, 0x101112],
  ["TickDelayTime", 200, 500, 500],
  ["TickReleaseTime", 20, 50, 50],
  ["SpotHeight", 2, 4, 4],
  ["SpotInterval", 1, 2, 2],
  ["LineCount", 100, 2, 3],
  ["MidPoint", 60, 150, 100],
  ["HighPoint", 80, 90, 90],
  ["LineInterval", 1, -3, 0],
  ["YPos", 0, 1, 1],
  ["XPos", 0, 1, 1],
  ["BorderWidth", 0, 3, 3],
  ["AutoRepaint", true, false, false],
  ["ShowTicks", true, false, false],
  ["FFTWindowType", 3, 4, 4],
  ["FFTViewType", 0, 1, 1],
  ["LineType", 0, 5, 5],
  ["AutoSize", false, true, true]
];

function read(c, name) {
  var v = eval("c." + name);
  return typeof v === "boolean" ? v : Number(v);
}

for (var p = 0; p < progIds.length; p++) {
  var c = new ActiveXObject(progIds[p]);
  for (var i = 0; i < properties.length; i++) {
    check(progIds[p] + " " + properties[i][0] + " default", read(c, properties[i][0]), properties[i][1]);
  }
  check(progIds[p] + " ArrayChannels default", Number(c.ArrayChannels), 2);
  check(progIds[p] + " ArrayFrequency default", Number(c.ArrayFrequency), 44100);
  c = null;
}

for (var i = 0; i < properties.length; i++) {
  var c = new ActiveXObject(progIds[i % 2]);
  var name = properties[i][0];
  eval("c." + name + " = properties[i][2]");
  check(name + " = " + properties[i][2], read(c, name), properties[i][3]);
  c = null;
}

var c = new ActiveXObject("OrqVumara2.Vumara2");
c.SetFormatArray(48000, 1);
check("SetFormatArray: ArrayFrequency", Number(c.ArrayFrequency), 48000);
check("SetFormatArray: ArrayChannels", Number(c.ArrayChannels), 1);
c.Repaint();
check("Repaint returns", true, true);

c.LineCount = 24;
var refused = false;
try {
  c.LineCount = "twenty";
} catch (e) {
  refused = true;
}
check("LineCount = \"twenty\" is refused", refused, true);
check("LineCount after the refused write", Number(c.LineCount), 24);
c = null;

report.WriteLine(checks + " checks, " + failures + " failed");
report.Close();
WScript.Quit(failures);
