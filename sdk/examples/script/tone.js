// The vumara control from JScript: run with the cscript whose bitness matches
// the DLL that is registered (the installer registers both), e.g.
//   cscript //nologo tone.js
var c = new ActiveXObject("OrqVumara2.Vumara2");
WScript.Echo("LineCount " + c.LineCount + ", ArrayFrequency " + c.ArrayFrequency);
c.LineCount = 32;
c.LineType = 1;           // ltColorTransform
c.BackColor = 0x101018;
c.SetFormatArray(48000, 1);
c.Repaint();
WScript.Echo("now LineCount " + c.LineCount + ", ArrayFrequency " + c.ArrayFrequency);
