VERSION 5.00
Begin VB.MDIForm fFrame 
   BackColor       =   &H8000000C&
   Caption         =   "Sample"
   ClientHeight    =   3600
   ClientLeft      =   165
   ClientTop       =   735
   ClientWidth     =   6000
   LinkTopic       =   "MDIForm1"
   StartUpPosition =   3  'Windows Default
   Begin VB.Menu mnuFile 
      Caption         =   "&File"
      Begin VB.Menu mnuFileNew 
         Caption         =   "&New counter"
         Shortcut        =   ^N
      End
      Begin VB.Menu mnuFileExit 
         Caption         =   "E&xit"
      End
   End
End
Attribute VB_Name = "fFrame"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = True
Attribute VB_Exposed = False
Option Explicit

Private Sub MDIForm_Load()
    Me.Caption = APP_TITLE
End Sub

Private Sub mnuFileNew_Click()
    fMain.Show
End Sub

Private Sub mnuFileExit_Click()
    Unload Me
End Sub
