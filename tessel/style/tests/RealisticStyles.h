#pragma once
// The sheet of the realistic-sheet test: a few hundred rules in the control panel's style.
namespace QV::Tessel::Testing {

// Parser line numbers count from the first line of this raw string, which is its opening comment,
// so adding or removing lines above the repeated $colorBlack changes the expected error text.
// Several tests depend on exact weights between rules here: Label#readOnlyLatency:!enabled must
// outweigh Label.ControlPanelReadOnlyValue:!enabled, Bar#barProcessingRow1 Label#label must beat
// Label.ControlPanelLabel's width 150, and the popup chain rule's height 18 must beat
// Button[isSeparator=true]'s height 5. Renaming ids or classes here, or in the test tree, breaks
// those matches.
inline const char* const kRealisticStyles = R"sheet(// The control panel's look, as a skin would write it: constants first, then the screen from
// the outside in, then the library's widgets inside drop-down menus.
@define $colorBlack rgb( 0, 0, 0 );
@define $colorWhite rgb( 255, 255, 255 );
@define $colorPanel rgba( 16, 35, 49, 230 );
@define $colorAccent rgb( 0, 160, 220 );
@define $colorAccentDark rgb( 0, 110, 160 );
@define $colorText rgb( 220, 220, 220 );
@define $colorTextDim rgb( 128, 128, 128 );
@define $colorWarning rgb( 240, 160, 0 );
@define $colorError rgb( 220, 40, 40 );
@define $colorOk rgb( 40, 180, 80 );
@define $colorBlack rgb( 0, 0, 0 );
@define $margin 4;
@define $rowHeight 22;

* { background-color: no; foreground-color: $colorText; font-size: 12; }
Bar { spacing: 0; }
Label { horizontal-alignment: left; vertical-alignment: center; }

/* The root and its header */
ControlPanel#RootPanel { background-color: $colorPanel; margin: 0; }
Bar#HeaderPanel { height: 48; margin-left: 12; margin-right: 8; }
Bar#barTitleBackground { image: url ( "header.png" ); fixed-left: 8; fixed-right: 8; }
Label#labelTitle { font-size: 18; foreground-color: $colorWhite; }
Label#labelTitle[device=ZT1] { foreground-color: $colorAccent; }
Button#btnAbout { image: url ( "about.png" ); animations: 3; animation-index: 0; width: 24; height: 24; }
Button#btnAbout:over { animation-index: 1; }
Button#btnAbout:down { animation-index: 2; }

/* The tab buttons on the left */
Bar#MainPanel { margin: 0; spacing: 0; }
Bar#ButtonPanel { width: 160; margin-top: 8; spacing: 2; background-color: rgb( 10, 20, 30 ); }
Button.ButtonPanelButton { height: 36; margin-left: 16; foreground-color: $colorTextDim; background-color: no; }
Button.ButtonPanelButton:over { foreground-color: $colorText; background-color: rgb( 20, 40, 60 ); }
Button.ButtonPanelButton:selected { foreground-color: $colorWhite; background-color: $colorAccentDark; }
Button.ButtonPanelButton:selected:over { background-color: $colorAccent; }
Button.ButtonPanelButton[isTopButton=true] { margin-top: 6; }
Button.ButtonPanelButton[isTopButton=true]:selected:over { background-color: rgb( 0, 190, 255 ); }
Button.ButtonPanelButton:!enabled { foreground-color: rgb( 70, 70, 70 ); }

/* Sections of the tabs */
Bar#TabPanel { margin: 10; }
Stack#TabStack { margin: 0; }
Bar.ControlPanel { margin: 8; spacing: 6; background-color: rgb( 24, 44, 60 ); background-border-color: rgb( 40, 64, 84 ); }
Bar.ControlPanel:!enabled { background-color: rgb( 30, 30, 30 ); }
Label.ControlPanelHeadline { font-size: 14; font-resid: 2; foreground-color: $colorWhite; height: 20; }
Label.ControlPanelLabel { width: 150; foreground-color: $colorText; }
Label.ControlPanelLabel:!enabled { foreground-color: $colorTextDim; }
Label.ControlPanelReadOnlyValue { horizontal-alignment: right; foreground-color: $colorAccent; width: 90; }
Label.ControlPanelReadOnlyValue:!enabled { foreground-color: $colorTextDim; }
Button.ControlPanelButton { height: $rowHeight; min-width: 80; background-color: rgb( 40, 64, 84 ); horizontal-alignment: center; }
Button.ControlPanelButton:over { background-color: rgb( 60, 90, 110 ); }
Button.ControlPanelButton:down { background-color: $colorAccentDark; foreground-relative-top: 1; }
Button.ControlPanelButton:!enabled { foreground-color: $colorTextDim; background-color: rgb( 34, 40, 46 ); }
Button#ControlPanelButton { min-width: 60; }

/* Drop-down buttons and their menus */
ButtonMenu.ControlPanelDropdown { height: $rowHeight; width: 120; image: url ( "dropdown.png" ); animations: 3; fixed-left: 4; fixed-right: 18; menu-offset-y: 1; }
ButtonMenu.ControlPanelDropdown:over { animation-index: 1; }
ButtonMenu.ControlPanelDropdown:selected { animation-index: 2; }
PopupMenu.ControlPanelDropdown { image: url ( "bg_menu.png" ); fixed: 4; margin-top: 3; margin-bottom: 3; width: 104; submenu-delay: 5; }
PopupMenu.ControlPanelDropdown Vector<Button> { margin: 0; }
PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets { outer-margin-left: 3; outer-margin-right: 3; }
PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets::Button { height: 18; margin-left: 6; foreground-color: $colorBlack; }
PopupMenu.ControlPanelDropdown Vector<Button>::Bar#widgets::Button:over { background-color: $colorAccent; foreground-color: $colorWhite; }
Button[isSeparator=false] { horizontal-alignment: left; }
Button[isSeparator=true] { height: 5; image: url ( "separator.png" ); }
Button[isSeparator=false][isSubMenu=false]:over { background-color: $colorAccent; }
Button[isSeparator=false][isSubMenu=false]:focus { background-color: $colorAccentDark; }
Button[isSubMenu=true] { image: url ( "submenu.png" ); }
Scrollbar.ControlPanelDropdown { width: 10; }
Slider.ControlPanelDropdown { background-color: rgb( 200, 200, 200 ); }
Slider.ControlPanelDropdown[isHorizontal=false] { width: 10; }
Button.ControlPanelDropdown#dec, Button.ControlPanelDropdown#inc { height: 10; }
Grip { background-color: rgb( 120, 120, 120 ); }
Grip:over { background-color: rgb( 160, 160, 160 ); }
GripLabel.ControlPanelDropdown#draglabel { foreground-color: $colorBlack; }

/* Check boxes: an 8-frame strip */
Switcher.NotificationCheckbox { image: url ( "checkbox.png" ); animations: 8; animation-index: 0; animations_for_range: 2; width: 16; height: 16; }
Switcher.NotificationCheckbox:down { animation-index: 2; }
Switcher.NotificationCheckbox:over { animation-index: 4; }
Label.SwitcherLabel { margin-left: 4; }

/* About panel */
Button#AboutPanel { background-color: rgba( 0, 0, 0, 200 ); }
Button#AboutPanel[isSmall=false] Bar#AboutBar { image: url ( "about_large.png" ); }
Button#AboutPanel[isSmall=true] Bar#AboutBar { image: url ( "about_small.png" ); }
Label.VersionLabel { font-size: 11; foreground-color: $colorTextDim; horizontal-alignment: right; }

/* The info bar */
InfoBar { height: 28; margin-left: 8; }
InfoBar[background=ok] { background-color: $colorOk; }
InfoBar[background=error] { background-color: $colorError; }
InfoBar[background=info] { background-color: $colorAccentDark; }
Label#labelInfoIcon[icon=ok] { image: url ( "icon_ok.png" ); }
Label#labelInfoIcon[icon=error] { image: url ( "icon_error.png" ); }
Label#labelInfoIcon[icon=info] { image: url ( "icon_info.png" ); }
Button#btnLock { image: url ( "lock.png" ); animations: 2; animation-index: 0; }
Button#btnLock:selected { animation-index: 1; }

/* The latency display */
Bar.LatencyDisplay { background-color: rgb( 12, 12, 12 ); }
Bar.LatencyDisplay[background=a] { background-border-color: $colorOk; }
Bar.LatencyDisplay[background=b] { background-border-color: rgb( 160, 200, 0 ); }
Bar.LatencyDisplay[background=c] { background-border-color: $colorWarning; }
Bar.LatencyDisplay[background=d] { background-border-color: $colorError; }
LatencyDisplay#barLatencyDisplay { height: 120; }
Bar#barSystemPerformance[isBlankedOut=false] { background-color: rgb( 24, 44, 60 ); }

/* The tool tip */
Label.ToolTip { background-color: rgb( 255, 255, 225 ); background-border-color: $colorBlack; foreground-color: $colorBlack; margin: 3; }

/* Section Processing */
Bar#barProcessing { margin-top: 6; }
Label#labelHeadlineProcessing { margin-bottom: 4; }
Bar#barProcessingRow1 { height: $rowHeight; spacing: 4; }
Bar#barProcessingRow1 Label#label { width: 141; }
Bar#barProcessingRow1:!enabled { background-color: no; }
Bar.ControlPanel Bar#barProcessingRow1::Label.ControlPanelReadOnlyValue { margin-right: 1; }
Bar#barProcessingRow2 { height: $rowHeight; spacing: 4; }
Bar#barProcessingRow2 Label#label { width: 142; }
Bar#barProcessingRow2:!enabled { background-color: no; }
Bar.ControlPanel Bar#barProcessingRow2::Label.ControlPanelReadOnlyValue { margin-right: 2; }
Bar#barProcessingRow3 { height: $rowHeight; spacing: 4; }
Bar#barProcessingRow3 Label#label { width: 143; }
Bar#barProcessingRow3:!enabled { background-color: no; }
Bar.ControlPanel Bar#barProcessingRow3::Label.ControlPanelReadOnlyValue { margin-right: 3; }

/* Section DeviceMonitor */
Bar#barDeviceMonitor { margin-top: 6; }
Label#labelHeadlineDeviceMonitor { margin-bottom: 4; }
Bar#barDeviceMonitorRow1 { height: $rowHeight; spacing: 4; }
Bar#barDeviceMonitorRow1 Label#label { width: 141; }
Bar#barDeviceMonitorRow1:!enabled { background-color: no; }
Bar.ControlPanel Bar#barDeviceMonitorRow1::Label.ControlPanelReadOnlyValue { margin-right: 1; }
Bar#barDeviceMonitorRow2 { height: $rowHeight; spacing: 4; }
Bar#barDeviceMonitorRow2 Label#label { width: 142; }
Bar#barDeviceMonitorRow2:!enabled { background-color: no; }
Bar.ControlPanel Bar#barDeviceMonitorRow2::Label.ControlPanelReadOnlyValue { margin-right: 2; }
Bar#barDeviceMonitorRow3 { height: $rowHeight; spacing: 4; }
Bar#barDeviceMonitorRow3 Label#label { width: 143; }
Bar#barDeviceMonitorRow3:!enabled { background-color: no; }
Bar.ControlPanel Bar#barDeviceMonitorRow3::Label.ControlPanelReadOnlyValue { margin-right: 3; }

/* Section ErrorDetection */
Bar#barErrorDetection { margin-top: 6; }
Label#labelHeadlineErrorDetection { margin-bottom: 4; }
Bar#barErrorDetectionRow1 { height: $rowHeight; spacing: 4; }
Bar#barErrorDetectionRow1 Label#label { width: 141; }
Bar#barErrorDetectionRow1:!enabled { background-color: no; }
Bar.ControlPanel Bar#barErrorDetectionRow1::Label.ControlPanelReadOnlyValue { margin-right: 1; }
Bar#barErrorDetectionRow2 { height: $rowHeight; spacing: 4; }
Bar#barErrorDetectionRow2 Label#label { width: 142; }
Bar#barErrorDetectionRow2:!enabled { background-color: no; }
Bar.ControlPanel Bar#barErrorDetectionRow2::Label.ControlPanelReadOnlyValue { margin-right: 2; }
Bar#barErrorDetectionRow3 { height: $rowHeight; spacing: 4; }
Bar#barErrorDetectionRow3 Label#label { width: 143; }
Bar#barErrorDetectionRow3:!enabled { background-color: no; }
Bar.ControlPanel Bar#barErrorDetectionRow3::Label.ControlPanelReadOnlyValue { margin-right: 3; }

/* Section ConnectionMonitor */
Bar#barConnectionMonitor { margin-top: 6; }
Label#labelHeadlineConnectionMonitor { margin-bottom: 4; }
Bar#barConnectionMonitorRow1 { height: $rowHeight; spacing: 4; }
Bar#barConnectionMonitorRow1 Label#label { width: 141; }
Bar#barConnectionMonitorRow1:!enabled { background-color: no; }
Bar.ControlPanel Bar#barConnectionMonitorRow1::Label.ControlPanelReadOnlyValue { margin-right: 1; }
Bar#barConnectionMonitorRow2 { height: $rowHeight; spacing: 4; }
Bar#barConnectionMonitorRow2 Label#label { width: 142; }
Bar#barConnectionMonitorRow2:!enabled { background-color: no; }
Bar.ControlPanel Bar#barConnectionMonitorRow2::Label.ControlPanelReadOnlyValue { margin-right: 2; }
Bar#barConnectionMonitorRow3 { height: $rowHeight; spacing: 4; }
Bar#barConnectionMonitorRow3 Label#label { width: 143; }
Bar#barConnectionMonitorRow3:!enabled { background-color: no; }
Bar.ControlPanel Bar#barConnectionMonitorRow3::Label.ControlPanelReadOnlyValue { margin-right: 3; }

/* Section SystemPerformance */
Bar#barSystemPerformance { margin-top: 6; }
Label#labelHeadlineSystemPerformance { margin-bottom: 4; }
Bar#barSystemPerformanceRow1 { height: $rowHeight; spacing: 4; }
Bar#barSystemPerformanceRow1 Label#label { width: 141; }
Bar#barSystemPerformanceRow1:!enabled { background-color: no; }
Bar.ControlPanel Bar#barSystemPerformanceRow1::Label.ControlPanelReadOnlyValue { margin-right: 1; }
Bar#barSystemPerformanceRow2 { height: $rowHeight; spacing: 4; }
Bar#barSystemPerformanceRow2 Label#label { width: 142; }
Bar#barSystemPerformanceRow2:!enabled { background-color: no; }
Bar.ControlPanel Bar#barSystemPerformanceRow2::Label.ControlPanelReadOnlyValue { margin-right: 2; }
Bar#barSystemPerformanceRow3 { height: $rowHeight; spacing: 4; }
Bar#barSystemPerformanceRow3 Label#label { width: 143; }
Bar#barSystemPerformanceRow3:!enabled { background-color: no; }
Bar.ControlPanel Bar#barSystemPerformanceRow3::Label.ControlPanelReadOnlyValue { margin-right: 3; }

/* Section Information */
Bar#barInformation { margin-top: 6; }
Label#labelHeadlineInformation { margin-bottom: 4; }
Bar#barInformationRow1 { height: $rowHeight; spacing: 4; }
Bar#barInformationRow1 Label#label { width: 141; }
Bar#barInformationRow1:!enabled { background-color: no; }
Bar.ControlPanel Bar#barInformationRow1::Label.ControlPanelReadOnlyValue { margin-right: 1; }
Bar#barInformationRow2 { height: $rowHeight; spacing: 4; }
Bar#barInformationRow2 Label#label { width: 142; }
Bar#barInformationRow2:!enabled { background-color: no; }
Bar.ControlPanel Bar#barInformationRow2::Label.ControlPanelReadOnlyValue { margin-right: 2; }
Bar#barInformationRow3 { height: $rowHeight; spacing: 4; }
Bar#barInformationRow3 Label#label { width: 143; }
Bar#barInformationRow3:!enabled { background-color: no; }
Bar.ControlPanel Bar#barInformationRow3::Label.ControlPanelReadOnlyValue { margin-right: 3; }
Label#readOnlyProcessingState { min-width: 60; }
Label#readOnlyProcessingState:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyLatency { min-width: 60; }
Label#readOnlyLatency:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyIOErrors { min-width: 60; }
Label#readOnlyIOErrors:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyUnderruns { min-width: 60; }
Label#readOnlyUnderruns:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyNumClients { min-width: 60; }
Label#readOnlyNumClients:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyUSBConnErrors { min-width: 60; }
Label#readOnlyUSBConnErrors:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyCurrentLatency { min-width: 60; }
Label#readOnlyCurrentLatency:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyMaxLatency { min-width: 60; }
Label#readOnlyMaxLatency:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyVDriver { min-width: 60; }
Label#readOnlyVDriver:!enabled { foreground-color: rgb( 90, 90, 90 ); }
Label#readOnlyVFirmware { min-width: 60; }
Label#readOnlyVFirmware:!enabled { foreground-color: rgb( 90, 90, 90 ); }
ButtonMenu#menuSampleRate { width: 130; }
ButtonMenu#menuSampleRate:over { foreground-color: $colorWhite; }
ButtonMenu#menuSampleRate:!enabled { foreground-color: $colorTextDim; animation-index: 0; }
ButtonMenu#menuProcessBuffer { width: 130; }
ButtonMenu#menuProcessBuffer:over { foreground-color: $colorWhite; }
ButtonMenu#menuProcessBuffer:!enabled { foreground-color: $colorTextDim; animation-index: 0; }
ButtonMenu#menuUSBBuffer { width: 130; }
ButtonMenu#menuUSBBuffer:over { foreground-color: $colorWhite; }
ButtonMenu#menuUSBBuffer:!enabled { foreground-color: $colorTextDim; animation-index: 0; }
Button#buttonResetDetection { width: 90; }
Button#buttonResetDetection:down { foreground-relative-left: 1; foreground-relative-top: 1; }
Button#buttonResetMonitor { width: 90; }
Button#buttonResetMonitor:down { foreground-relative-left: 1; foreground-relative-top: 1; }
Button#buttonResetTest { width: 90; }
Button#buttonResetTest:down { foreground-relative-left: 1; foreground-relative-top: 1; }
Button#buttonStartTest { width: 90; }
Button#buttonStartTest:down { foreground-relative-left: 1; foreground-relative-top: 1; }
Button#generic_Button_1 { outer-margin-bottom: 0; }
Button#generic_Button_2 { outer-margin-bottom: 0; }
Button#generic_Button_3 { outer-margin-bottom: 0; }
Button#generic_Button_4 { outer-margin-bottom: 0; }
Button#generic_Button_5 { outer-margin-bottom: 0; }
Button#generic_Button_6 { outer-margin-bottom: 0; }
Button#generic_Button_7 { outer-margin-bottom: 0; }
Button#generic_Button_8 { outer-margin-bottom: 0; }
Button#generic_Button_9 { outer-margin-bottom: 0; }
Button#generic_Button_10 { outer-margin-bottom: 0; }
Button#generic_Button_11 { outer-margin-bottom: 0; }
Button#generic_Button_12 { outer-margin-bottom: 0; }
Button#generic_Button_13 { outer-margin-bottom: 0; }
Button#generic_Button_14 { outer-margin-bottom: 0; }
Button#generic_Button_15 { outer-margin-bottom: 0; }
Button#generic_Button_16 { outer-margin-bottom: 0; }
Button#generic_Button_17 { outer-margin-bottom: 0; }
Button#generic_Button_18 { outer-margin-bottom: 0; }
Button#generic_Button_19 { outer-margin-bottom: 0; }
Button#generic_Button_20 { outer-margin-bottom: 0; }
Button#generic_Button_21 { outer-margin-bottom: 0; }
Button#generic_Button_22 { outer-margin-bottom: 0; }
Button#generic_Button_23 { outer-margin-bottom: 0; }
Button#generic_Button_24 { outer-margin-bottom: 0; }
Button#generic_Button_25 { outer-margin-bottom: 0; }
Button#generic_Button_26 { outer-margin-bottom: 0; }
Button#generic_Button_27 { outer-margin-bottom: 0; }
Button#generic_Button_28 { outer-margin-bottom: 0; }
Button#generic_Button_29 { outer-margin-bottom: 0; }
Button#generic_Button_30 { outer-margin-bottom: 0; }
Button#generic_Button_31 { outer-margin-bottom: 0; }
Button#generic_Button_32 { outer-margin-bottom: 0; }
Button#generic_Button_33 { outer-margin-bottom: 0; }
Button#generic_Button_34 { outer-margin-bottom: 0; }
Button#generic_Button_35 { outer-margin-bottom: 0; }
Button#generic_Button_36 { outer-margin-bottom: 0; }
Button#generic_Button_37 { outer-margin-bottom: 0; }
Button#generic_Button_38 { outer-margin-bottom: 0; }
Button#generic_Button_39 { outer-margin-bottom: 0; }
Button#generic_Button_40 { outer-margin-bottom: 0; }
Button#generic_Button_41 { outer-margin-bottom: 0; }
Button#generic_Button_42 { outer-margin-bottom: 0; }
Button#generic_Button_43 { outer-margin-bottom: 0; }
Button#generic_Button_44 { outer-margin-bottom: 0; }
Button#generic_Button_45 { outer-margin-bottom: 0; }
Button#generic_Button_46 { outer-margin-bottom: 0; }
Button#generic_Button_47 { outer-margin-bottom: 0; }
Button#generic_Button_48 { outer-margin-bottom: 0; }
Button#generic_Button_49 { outer-margin-bottom: 0; }
Button#generic_Button_50 { outer-margin-bottom: 0; }
Button#generic_Button_51 { outer-margin-bottom: 0; }
Button#generic_Button_52 { outer-margin-bottom: 0; }
Button#generic_Button_53 { outer-margin-bottom: 0; }
Button#generic_Button_54 { outer-margin-bottom: 0; }
Button#generic_Button_55 { outer-margin-bottom: 0; }
Button#generic_Button_56 { outer-margin-bottom: 0; }
Button#generic_Button_57 { outer-margin-bottom: 0; }
Button#generic_Button_58 { outer-margin-bottom: 0; }
Button#generic_Button_59 { outer-margin-bottom: 0; }
Button#generic_Button_60 { outer-margin-bottom: 0; }
Button#generic_Button_61 { outer-margin-bottom: 0; }
Button#generic_Button_62 { outer-margin-bottom: 0; }
Button#generic_Button_63 { outer-margin-bottom: 0; }
Button#generic_Button_64 { outer-margin-bottom: 0; }
Button#generic_Button_65 { outer-margin-bottom: 0; }
Button#generic_Button_66 { outer-margin-bottom: 0; }
Button#generic_Button_67 { outer-margin-bottom: 0; }
Button#generic_Button_68 { outer-margin-bottom: 0; }
Button#generic_Button_69 { outer-margin-bottom: 0; }
Button#generic_Button_70 { outer-margin-bottom: 0; }
Button#generic_Button_71 { outer-margin-bottom: 0; }
Button#generic_Button_72 { outer-margin-bottom: 0; }
Button#generic_Button_73 { outer-margin-bottom: 0; }
Button#generic_Button_74 { outer-margin-bottom: 0; }
Button#generic_Button_75 { outer-margin-bottom: 0; }
Button#generic_Button_76 { outer-margin-bottom: 0; }
Button#generic_Button_77 { outer-margin-bottom: 0; }
Button#generic_Button_78 { outer-margin-bottom: 0; }
Button#generic_Button_79 { outer-margin-bottom: 0; }
Button#generic_Button_80 { outer-margin-bottom: 0; }
Button#generic_Button_81 { outer-margin-bottom: 0; }
Button#generic_Button_82 { outer-margin-bottom: 0; }
Button#generic_Button_83 { outer-margin-bottom: 0; }
Button#generic_Button_84 { outer-margin-bottom: 0; }
Button#generic_Button_85 { outer-margin-bottom: 0; }
Button#generic_Button_86 { outer-margin-bottom: 0; }
Button#generic_Button_87 { outer-margin-bottom: 0; }
Button#generic_Button_88 { outer-margin-bottom: 0; }
Button#generic_Button_89 { outer-margin-bottom: 0; }
Button#generic_Button_90 { outer-margin-bottom: 0; }
Button#generic_Button_91 { outer-margin-bottom: 0; }
Button#generic_Button_92 { outer-margin-bottom: 0; }
Button#generic_Button_93 { outer-margin-bottom: 0; }
Button#generic_Button_94 { outer-margin-bottom: 0; }
Button#generic_Button_95 { outer-margin-bottom: 0; }
Button#generic_Button_96 { outer-margin-bottom: 0; }
Button#generic_Button_97 { outer-margin-bottom: 0; }
Button#generic_Button_98 { outer-margin-bottom: 0; }
Button#generic_Button_99 { outer-margin-bottom: 0; }
Button#generic_Button_100 { outer-margin-bottom: 0; }
)sheet";

}  // namespace QV::Tessel::Testing
