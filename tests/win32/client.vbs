' An automation client of the control, as a script host sees it: created by
' its program identifier, every default read, clamped writes read back, and
' the methods called. Reports one line per check, to the file named by the
' first argument when there is one (a console the host may not have), and
' ends with the number of failures as its exit code.
Option Explicit

Dim failures, checks, report, toFile
failures = 0
checks = 0
toFile = WScript.Arguments.Count > 0
If toFile Then
    Set report = CreateObject("Scripting.FileSystemObject").CreateTextFile(WScript.Arguments(0), True)
End If

Sub Say(line)
    If toFile Then
        report.WriteLine line
    Else
        WScript.Echo line
    End If
End Sub

Sub Check(what, got, expected)
    checks = checks + 1
    If got = expected Then
        Say "ok   " & what
    Else
        failures = failures + 1
        Say "FAIL " & what & ": got " & got & ", expected " & expected
    End If
End Sub

Dim c
Set c = CreateObject("OrqVumara2.Vumara2")

' Defaults. Colours are OLE_COLOR, an unsigned 32-bit automation type that
' VBScript only converts (CLng), never compares as it stands.
Check "BackColor", CLng(c.BackColor), 0
Check "BorderStyle", c.BorderStyle, 0
Check "BorderColor", CLng(c.BorderColor), 0
Check "LineLowColor", CLng(c.LineLowColor), &HFF00&
Check "LineMidColor", CLng(c.LineMidColor), &HFFFF&
Check "LineHighColor", CLng(c.LineHighColor), &HFF&
Check "BackLineLowColor", CLng(c.BackLineLowColor), &H5500&
Check "BackLineMidColor", CLng(c.BackLineMidColor), &H5555&
Check "BackLineHighColor", CLng(c.BackLineHighColor), &H55&
Check "TickDelayTime", c.TickDelayTime, 200
Check "TickReleaseTime", c.TickReleaseTime, 20
Check "SpotHeight", c.SpotHeight, 2
Check "SpotInterval", c.SpotInterval, 1
Check "LineCount", c.LineCount, 100
Check "MidPoint", c.MidPoint, 60
Check "HighPoint", c.HighPoint, 80
Check "LineInterval", c.LineInterval, 1
Check "YPos", c.YPos, 0
Check "XPos", c.XPos, 0
Check "BorderWidth", c.BorderWidth, 0
Check "AutoRepaint (stored 1)", CInt(c.AutoRepaint), 1
Check "ShowTicks (stored 1)", CInt(c.ShowTicks), 1
Check "FFTWindowType", c.FFTWindowType, 3
Check "FFTViewType", c.FFTViewType, 0
Check "LineType", c.LineType, 0
Check "AutoSize", CInt(c.AutoSize), 0
Check "ArrayChannels", c.ArrayChannels, 2
Check "ArrayFrequency", c.ArrayFrequency, 44100

' Writes, with the control's adjustments.
c.LineCount = 2
Check "LineCount = 2", c.LineCount, 3
c.LineCount = -5
Check "LineCount = -5", c.LineCount, 3
c.LineCount = 64
Check "LineCount = 64", c.LineCount, 64
c.MidPoint = 150
Check "MidPoint = 150", c.MidPoint, 100
c.MidPoint = -1
Check "MidPoint = -1", c.MidPoint, 0
c.HighPoint = 40
Check "HighPoint = 40", c.HighPoint, 40
c.SpotHeight = -3
Check "SpotHeight = -3", c.SpotHeight, 0
c.SpotInterval = -3
Check "SpotInterval = -3", c.SpotInterval, 0
c.LineInterval = -3
Check "LineInterval = -3", c.LineInterval, 0
c.TickDelayTime = -3
Check "TickDelayTime = -3", c.TickDelayTime, 0
c.TickReleaseTime = -3
Check "TickReleaseTime = -3", c.TickReleaseTime, 0
c.BorderWidth = -2
Check "BorderWidth = -2", c.BorderWidth, -2
c.BorderStyle = 9
Check "BorderStyle = 9", c.BorderStyle, 9
c.LineType = 7
Check "LineType = 7", c.LineType, 7
c.BackColor = &H123456&
Check "BackColor", CLng(c.BackColor), &H123456&
c.AutoRepaint = True
Check "AutoRepaint = True", CInt(c.AutoRepaint), -1
c.AutoRepaint = False
Check "AutoRepaint = False", CInt(c.AutoRepaint), 0
c.ShowTicks = False
Check "ShowTicks = False", CInt(c.ShowTicks), 0
c.TickReleaseTime = 50
Check "TickReleaseTime = 50", c.TickReleaseTime, 50
c.LineCount = "12"
Check "LineCount = ""12"" (converted)", c.LineCount, 12

' Methods.
c.SetFormatArray 8000, 1
Check "SetFormatArray: ArrayFrequency", c.ArrayFrequency, 8000
Check "SetFormatArray: ArrayChannels", c.ArrayChannels, 1
c.SetFormatArray 12345, 7
Check "SetFormatArray unchecked: ArrayFrequency", c.ArrayFrequency, 12345
Check "SetFormatArray unchecked: ArrayChannels", c.ArrayChannels, 7
c.Repaint
Check "Repaint returns", 1, 1

Set c = Nothing
Say checks & " checks, " & failures & " failed"
If toFile Then report.Close
WScript.Quit failures
