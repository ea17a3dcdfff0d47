VERSION 5.00
Begin VB.UserControl ucGauge 
   ClientHeight    =   360
   ClientLeft      =   0
   ClientTop       =   0
   ClientWidth     =   2400
   ScaleHeight     =   360
   ScaleWidth      =   2400
   Begin VB.Shape shpBar 
      BackColor       =   &H00008000&
      BackStyle       =   1  'Opaque
      Height          =   360
      Left            =   0
      Top             =   0
      Width           =   15
   End
End
Attribute VB_Name = "ucGauge"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = True
Attribute VB_PredeclaredId = False
Attribute VB_Exposed = False
Option Explicit

Public Event LevelChanged()

Private mLevel As Long
Private mMaximum As Long

Public Property Get Level() As Long
Attribute Level.VB_ProcData.VB_Invoke_Property = "ppGauge"
    Level = mLevel
End Property

Public Property Let Level(ByVal NewLevel As Long)
    mLevel = NewLevel
    PropertyChanged "Level"
    DrawBar
    RaiseEvent LevelChanged
End Property

Public Property Get Maximum() As Long
Attribute Maximum.VB_ProcData.VB_Invoke_Property = "ppGauge"
    Maximum = mMaximum
End Property

Public Property Let Maximum(ByVal NewMaximum As Long)
    If NewMaximum < 1 Then NewMaximum = 1
    mMaximum = NewMaximum
    PropertyChanged "Maximum"
    DrawBar
End Property

Private Sub DrawBar()
    If mMaximum > 0 Then shpBar.Width = ScaleWidth * mLevel / mMaximum
End Sub

Private Sub UserControl_InitProperties()
    mMaximum = MAX_COUNT
End Sub

Private Sub UserControl_ReadProperties(PropBag As PropertyBag)
    mLevel = PropBag.ReadProperty("Level", 0)
    mMaximum = PropBag.ReadProperty("Maximum", MAX_COUNT)
End Sub

Private Sub UserControl_WriteProperties(PropBag As PropertyBag)
    PropBag.WriteProperty "Level", mLevel, 0
    PropBag.WriteProperty "Maximum", mMaximum, MAX_COUNT
End Sub

Private Sub UserControl_Resize()
    shpBar.Height = ScaleHeight
    DrawBar
End Sub
