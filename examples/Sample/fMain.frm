VERSION 5.00
Begin VB.Form fMain 
   Caption         =   "Counter"
   ClientHeight    =   2400
   ClientLeft      =   60
   ClientTop       =   345
   ClientWidth     =   4680
   LinkTopic       =   "Form1"
   MDIChild        =   -1  'True
   ScaleHeight     =   2400
   ScaleWidth      =   4680
   Begin Sample.ucGauge ucGauge1 
      Height          =   360
      Left            =   120
      TabIndex        =   3
      Top             =   1560
      Width           =   4455
      _ExtentX        =   7858
      _ExtentY        =   635
   End
   Begin VB.CommandButton cmdReset 
      Caption         =   "&Reset"
      Height          =   375
      Left            =   3360
      TabIndex        =   2
      Top             =   1980
      Width           =   1215
   End
   Begin VB.CommandButton cmdAdd 
      Caption         =   "&Add"
      Default         =   -1  'True
      Height          =   375
      Left            =   2040
      TabIndex        =   1
      Top             =   1980
      Width           =   1215
   End
   Begin VB.Frame fraCount 
      Caption         =   "Count"
      Height          =   1335
      Left            =   120
      TabIndex        =   0
      Top             =   120
      Width           =   4455
      Begin VB.Label lblValue 
         Alignment       =   2  'Center
         Caption         =   "0"
         BeginProperty Font {0BE35203-8F91-11CE-9DE3-00AA004BB851} 
            Name            =   "Arial"
            Size            =   18
            Charset         =   0
            Weight          =   700
            Underline       =   0   'False
            Italic          =   0   'False
            Strikethrough   =   0   'False
         EndProperty
         Height          =   615
         Left            =   240
         TabIndex        =   4
         Top             =   360
         Width           =   3975
      End
   End
End
Attribute VB_Name = "fMain"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = True
Attribute VB_Exposed = False
Option Explicit

' One counter window: cmdAdd counts up, cmdReset starts again.
Private WithEvents mCounter As cCounter
Attribute mCounter.VB_VarHelpID = -1

Private Sub Form_Load()
    Set mCounter = gCounter
    mCounter.Caption = Me.Caption
    ShowValue
End Sub

Private Sub cmdAdd_Click()
    mCounter.Increment
End Sub

Private Sub cmdReset_Click()
    mCounter.Reset
End Sub

Private Sub mCounter_Changed(ByVal NewValue As Long)
    ShowValue
End Sub

' Overflow – the count stopped at MAX_COUNT.
Private Sub mCounter_Overflow()
    MsgBox "The count cannot pass " & MAX_COUNT & ".", _
           vbExclamation, APP_TITLE
End Sub

Friend Sub ShowValue()
    lblValue.Caption = CStr(mCounter.Value): ucGauge1.Level = mCounter.Value
End Sub
