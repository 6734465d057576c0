' The vumara control from VBScript: run with the cscript whose bitness matches
' the DLL that is registered (the installer registers both), e.g.
'   cscript //nologo tone.vbs
Option Explicit
Dim c
Set c = CreateObject("OrqVumara2.Vumara2")
WScript.Echo "LineCount " & c.LineCount & ", ArrayFrequency " & c.ArrayFrequency
c.LineCount = 32
c.LineType = 1          ' ltColorTransform
c.BackColor = &H101018&
c.SetFormatArray 48000, 1
c.Repaint
WScript.Echo "now LineCount " & c.LineCount & ", ArrayFrequency " & c.ArrayFrequency
' SendArray takes a SAFEARRAY of 16-bit integers; VBScript's arrays hold
' Variants, which the automation layer refuses (type mismatch): feed samples
' from C++ (examples/cpp) or from a host language with typed arrays.
