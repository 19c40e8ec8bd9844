' The typical request late bound, by ProgID, with the numbered errors and identity.
Option Explicit
Dim passed, failed
passed = 0
failed = 0

Sub Check(ok, what)
  If ok Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAILED: " & what
  End If
End Sub

Function Point(z, r)
  Dim p
  Set p = CreateObject("CorvaneCommon121.MDat")
  p.Z = z
  p.R = r
  Set Point = p
End Function

Dim meanline, angles, a, b, p, total, theta, q
Set meanline = CreateObject("CorvaneCommon121.MDef")
meanline.Add Point(0, 1)
meanline.Add Point(3, 5)
total = meanline.MaxMp()
Call Check(Abs(total - 2.0117) < 0.0001, "MaxMp of the cone is " & total)
Call Check(meanline.Count = 2, "Count")
Call Check(Not meanline.Dirty, "Dirty after MaxMp")

Set angles = CreateObject("CorvaneCommon121.ADef")
Set a = CreateObject("CorvaneCommon121.ADat")
a.S = 0
a.Beta = 0.5
Set b = CreateObject("CorvaneCommon121.ADat")
b.S = 1
b.Beta = 0.5
angles.Add a
Call angles.Add((b))
angles.MaxMp = total
angles.LETheta = 0.1
angles.ComputeTheta
theta = angles.MaxTheta()
Call Check(Abs(theta - (0.1 + Tan(0.5) * total)) < 0.00001, "MaxTheta " & theta)
Call Check(b.Theta = theta, "the host's own point got its Theta")
Call Check(angles.ItemAt(0) Is a, "ItemAt gives back the same object")
Call Check(angles.ItemAt(1) Is b, "ItemAt gives back the object passed by value")
Call Check(angles.IntItemAt(3) Is angles.IntItemAt(3), "IntItemAt keeps one identity")
Call Check(angles.ItemAt(5) Is Nothing, "ItemAt outside the list is Nothing")

Set q = meanline.InterpMp(total / 2)
Call Check(Abs(q.R - 2.2361) < 0.0001, "InterpMp R " & q.R)

On Error Resume Next
Set p = CreateObject("CorvaneCommon121.ADat")
p.Divf 3
Call Check(Err.Number = 11, "Divf 3 on a zero point: error " & Err.Number)
Call Check(Err.Source = "CorvaneCommon121.ADat", "source " & Err.Source)
Err.Clear
p.Theta = 0
p.Beta = 0
p.Divf 0
Call Check(Err.Number = 6, "Divf 0 on zero: error " & Err.Number)
Err.Clear
Dim blank
Set blank = CreateObject("CorvaneCommon121.ADef")
theta = blank.MaxTheta()
Call Check(Err.Number = 91, "MaxTheta with no control point: error " & Err.Number)
Err.Clear
Dim one
Set one = CreateObject("CorvaneCommon121.MDef")
one.Add Point(0, 1)
total = one.MaxMp()
Call Check(Err.Number = 11, "MaxMp with one control point: error " & Err.Number)
Err.Clear
On Error GoTo 0

WScript.Echo passed & " passed, " & failed & " failed"
