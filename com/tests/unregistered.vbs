' After regsvr32 /u the classes can no longer be created by ProgID.
On Error Resume Next
Dim p
Set p = CreateObject("CorvaneCommon121.ADat")
If Err.Number = 429 Then
  WScript.Echo "CreateObject after unregistering fails with 429"
  WScript.Echo "1 passed, 0 failed"
Else
  WScript.Echo "CreateObject after unregistering gave error " & Err.Number
  WScript.Echo "0 passed, 1 failed"
End If
