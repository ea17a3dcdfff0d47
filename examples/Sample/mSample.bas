Attribute VB_Name = "mSample"
Option Explicit

' Shared declarations of the sample: Windows calls, settings and small helpers.

Public Declare Function GetTickCount Lib "kernel32" () As Long
Private Declare Sub Sleep Lib "kernel32" (ByVal dwMilliseconds As Long)

Global Const APP_TITLE As String = "Sample"
Public Const MAX_COUNT As Long = 100, MIN_COUNT As Long = 0
Const STEP_SIZE As Integer = 1, PAUSE_MS% = 50

Global gCounter As cCounter
Public gStarted As Long, gNames(1 To 9) As String
Dim mCalls As Long, mLastText$
Private mTitle As String

Public Enum CountMode
    cmUp = 1
    cmDown = 2
End Enum

Private Type TallyRecord
    Value As Long
    Stamp As Date
End Type

Sub Main()
    ' Start-up: make the shared counter, then show the frame window.
    Set gCounter = New cCounter
    gStarted = GetTickCount()
    mTitle = APP_TITLE
    fFrame.Show
End Sub

Public Function Elapsed() As Long
    Elapsed = GetTickCount() - gStarted
End Function

' Each call hands out the next ticket; the local keeps its value between calls.
Public Static Function NextTicket() As Long
    Dim ticket As Long
    ticket = ticket + STEP_SIZE
    NextTicket = ticket
End Function

Private Sub Pause(ByVal ms As Long)
    Dim mCalls As Long          ' hides the module's own mCalls
    mCalls = mCalls + 1
    Sleep ms
End Sub

Public Function Describe(ByVal Value As Long, _
                         Optional ByVal Mode As CountMode = cmUp) As String
    Rem Keeps count of the calls in mCalls
    Dim record As TallyRecord
    mCalls = mCalls + 1
    record.Value = Value: record.Stamp = Now
    Describe = "Count " & record.Value & _
               IIf(Mode = cmUp, " (up)", " (down)")
    mLastText$ = "Describe: " & Describe
End Function

Public Sub Wait()
    Pause PAUSE_MS
End Sub
