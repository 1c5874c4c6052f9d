; The client's installer for Windows: per machine into Program Files, a Start-menu entry, a start
; at every account's logon, an uninstaller under Apps, and a silent mode (/S).
;
; makensis -DEXE=<ac-client.exe> -DLOADER=<WebView2Loader.dll> -DNOTICES=<THIRD-PARTY-NOTICES.txt>
;          -DICON=<icon.ico> -DVERSION=<1.0.0> [-DSIGN=<sign.sh>] -DOUT=<ac-client-setup.exe>
;          installer.nsi
;
; With SIGN, the uninstaller and then the installer are signed by `bash <sign.sh> <file> <name>`
; as soon as makensis has written them (packaging/windows/sign.sh, its certificate, or the
; signatures to attach, from the environment).
;
; /SERVER=192.0.2.10:8080 (or the optional page) stores the central controller's address in
; config.json; without it an upgrade keeps the stored one. The client writes it itself
; (ac-client.exe --write-config), in its own layout and after its own check. Exit codes: 0 installed,
; 2 the installation failed, 3 /SERVER= is not an IPv4 address and port (nothing was changed),
; 4 installed, but the PC has no WebView2 runtime (the client cannot show its window yet), not
; even after Microsoft's runtime installer, when one was beside this installer.
;
; The program's folder, wherever it is chosen (/D=, or the folder page; an upgrade reuses the
; installed one), gets rights of its own: administrators and the system alone may change it, every
; account may read and run it, and nothing is inherited from the folder above (C:\ lets every
; signed-in account add files to a folder made in it). Otherwise an account could replace the
; executable, or put a DLL beside it, that every account, administrators included, starts at
; logon. config.json must stay writable for the accounts that run the client, and its crash-safe
; replacement needs a folder they may write: it lives in a folder of its own under the machine's
; program data, which the installer opens to the local Users group. The file "installed" beside the executable tells the client to
; look there; a copy run from any other folder keeps config.json beside itself.

; A 64-bit installer: the client is 64-bit, and Wine's 64-bit loader (the tests) runs no 32-bit
; programs.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; The installed files get the time they are installed at, not the build's: an installer built from
; the same sources is then the same file whenever it is built.
SetDateSave off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!include "WordFunc.nsh"

!define KEY "KolbrinACClient"
!define TITLE "遥控器"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; Where the Evergreen runtime records its version, per machine (64-bit Windows) and per account.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; The oldest runtime the client accepts (src/platform/windows/webview/webview2_loader.cpp).
!define WEBVIEW2_MINIMUM "91.0.864.35"
; Microsoft's runtime installers under their usual names: the full standalone one (offline) and
; the small bootstrapper (which downloads the runtime).
!define WEBVIEW2_STANDALONE "MicrosoftEdgeWebView2RuntimeInstallerX64.exe"
!define WEBVIEW2_BOOTSTRAPPER "MicrosoftEdgeWebview2Setup.exe"
!define SHORTCUT "$SMPROGRAMS\${TITLE}.lnk"
; With SetShellVarContext all, $APPDATA is the machine's program data (C:\ProgramData).
!define CONFIG_DIR "$APPDATA\${KEY}"
!define EXIT_BAD_SERVER 3
!define EXIT_NO_WEBVIEW2 4
; System and Administrators: full control; Users (every local account): read and run. Protected:
; nothing inherited from the parent folder. Inherited by everything made inside.
!define PROGRAM_DIR_RIGHTS "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
!define WINDOW_CLASS "KolbrinACClientWindow"
!define SERVER_EXAMPLE "192.0.2.10:8080"

; The controller's address to store, from /SERVER= or the page; empty keeps the stored one.
Var Server
Var ServerField

Name "${TITLE}"
OutFile "${OUT}"
!ifdef SIGN
  !uninstfinalize 'bash "${SIGN}" "%1" uninstall.exe' = 0
  !finalize 'bash "${SIGN}" "%1" ac-client-setup.exe' = 0
!endif
InstallDir "$PROGRAMFILES64\${KEY}"
; An upgrade goes where the installed client is (/D= still wins).
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "${TITLE}"
VIAddVersionKey /LANG=2052 "FileDescription" "${TITLE} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" ""

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; No "run now" on the last page: the installer runs as an administrator, possibly one who typed
; a password into the elevation prompt on a guest's desktop, and the client would inherit that.
!define MUI_FINISHPAGE_TEXT "${TITLE}已安装。它在每个账户登录时启动，也可以从开始菜单启动。"
; The third-party notices, installed beside the program too: read, not agreed to.
!define MUI_PAGE_HEADER_TEXT "第三方声明"
!define MUI_PAGE_HEADER_SUBTEXT "${TITLE}包含的第三方组件的版权和许可声明。"
!define MUI_LICENSEPAGE_TEXT_TOP "本程序包含的第三方组件及其版权和许可声明："
!define MUI_LICENSEPAGE_TEXT_BOTTOM "这些声明也安装在程序文件夹中的 THIRD-PARTY-NOTICES.txt。"
!define MUI_LICENSEPAGE_BUTTON "下一步(&N) >"
!insertmacro MUI_PAGE_LICENSE "${NOTICES}"
!insertmacro MUI_PAGE_DIRECTORY
Page custom ServerPage ServerPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${TITLE}需要 64 位的 Windows。" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all

  ${GetParameters} $0
  ${GetOptions} $0 "/SERVER=" $Server
  ${If} $Server != ""
    Call CheckServer
    ${If} $0 != 0
      MessageBox MB_OK|MB_ICONSTOP "中控端地址无效：$Server$\r$\n应为 IPv4 地址和端口，例如 ${SERVER_EXAMPLE}。" /SD IDOK
      SetErrorLevel ${EXIT_BAD_SERVER}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; Tries $Server with the client's own writer before anything is installed: a copy of the program
; in the installer's temporary folder, which keeps its config.json beside itself, there to be
; thrown away. $0: the client's exit code, 0 for an address it stores.
Function CheckServer
  InitPluginsDir
  File "/oname=$PLUGINSDIR\ac-client.exe" "${EXE}"
  nsExec::ExecToLog '"$PLUGINSDIR\ac-client.exe" --write-config "$Server"'
  Pop $0
  Delete "$PLUGINSDIR\config.json"
FunctionEnd

; Optional: the address for PCs that the broadcast does not reach, or to tie them to one controller.
Function ServerPage
  !insertmacro MUI_HEADER_TEXT "中控端地址" "可选：广播找不到中控端时，或要固定连接一台中控端时填写。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "中控端的 IPv4 地址和端口，例如 ${SERVER_EXAMPLE}。填写后，${TITLE}只连接这个地址。$\r$\n留空则保留已保存的地址；没有保存的地址时，${TITLE}在局域网中广播查找中控端。"
  Pop $0
  ${NSD_CreateText} 0 48u 60% 12u "$Server"
  Pop $ServerField
  nsDialogs::Show
FunctionEnd

Function ServerPageLeave
  ${NSD_GetText} $ServerField $Server
  ${If} $Server != ""
    Call CheckServer
    ${If} $0 != 0
      MessageBox MB_OK|MB_ICONEXCLAMATION "中控端地址无效：$Server$\r$\n应为 IPv4 地址和端口，例如 ${SERVER_EXAMPLE}。"
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; $0: the WebView2 runtime's version, or "" when there is none the client can use.
Function WebView2Version
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${ElseIf} $0 != ""
    ${VersionCompare} $0 "${WEBVIEW2_MINIMUM}" $1
    ${If} $1 = 2
      StrCpy $0 ""  ; older than the client needs
    ${EndIf}
  ${EndIf}
FunctionEnd

; $R0: Microsoft's runtime installer beside this one, or "": a file in this installer's own folder,
; under one of its usual names, and not a link (which could lead anywhere).
Function FindRuntimeInstaller
  ${ForEach} $R1 0 1 + 1
    ${If} $R1 = 0
      StrCpy $R0 "$EXEDIR\${WEBVIEW2_STANDALONE}"
    ${Else}
      StrCpy $R0 "$EXEDIR\${WEBVIEW2_BOOTSTRAPPER}"
    ${EndIf}
    System::Call 'kernel32::GetFileAttributesW(w R0) i .R2'
    ; not missing (-1), not a folder (0x10), not a link or other reparse point (0x400)
    ${If} $R2 <> -1
      IntOp $R2 $R2 & 0x410
      ${If} $R2 = 0
        Return
      ${EndIf}
    ${EndIf}
  ${Next}
  StrCpy $R0 ""
FunctionEnd

; The client shows its window in the WebView2 runtime, which Windows 11 and most Windows 10
; machines already have. Where it is missing or too old, Microsoft's runtime installer, put beside
; this one by the administrator (offline, from a share), is run for the whole machine; without
; it, the installer tells where to get the runtime. Either way, a PC left without a runtime ends
; the installation with its own exit code.
Function CheckWebView2
  Call WebView2Version
  ${If} $0 != ""
    DetailPrint "Microsoft Edge WebView2 运行时：$0"
    Return
  ${EndIf}
  Call FindRuntimeInstaller
  ${If} $R0 != ""
    DetailPrint "正在安装 Microsoft Edge WebView2 运行时：$R0"
    ExecWait '"$R0" /silent /install' $1
    Call WebView2Version
    ${If} $0 != ""
      DetailPrint "Microsoft Edge WebView2 运行时已安装：$0"
      MessageBox MB_OK|MB_ICONINFORMATION "已安装 Microsoft Edge WebView2 运行时 $0。" /SD IDOK
    ${Else}
      DetailPrint "未能安装 Microsoft Edge WebView2 运行时（$R0 的退出代码：$1）。"
      SetErrorLevel ${EXIT_NO_WEBVIEW2}
      MessageBox MB_OK|MB_ICONEXCLAMATION "未能安装 Microsoft Edge WebView2 运行时（$R0 的退出代码：$1），${TITLE}需要它才能显示窗口。" /SD IDOK
    ${EndIf}
    Return
  ${EndIf}
  DetailPrint "未找到 Microsoft Edge WebView2 运行时：请从 ${WEBVIEW2_PAGE} 下载并安装“常青版”运行时。"
  SetErrorLevel ${EXIT_NO_WEBVIEW2}
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "此电脑上没有 Microsoft Edge WebView2 运行时，${TITLE}需要它才能显示窗口。$\r$\n$\r$\n请从 Microsoft 的下载页面下载并安装“常青版”运行时（可用独立安装程序为多台电脑安装）：$\r$\n${WEBVIEW2_PAGE}$\r$\n$\r$\n现在打开该页面吗？" /SD IDNO IDNO done
  ExecShell "open" "${WEBVIEW2_PAGE}"
  done:
FunctionEnd

; A running client holds its executable, and Windows lets nobody replace or delete it: an upgrade
; would keep the old program, and a silent one would still report success. So a client that runs
; from the program's folder is asked to quit first, the way Alt+F4 asks it (its one quit path,
; which ends its tray icon, its connection and its lock in order); one still there after 5 s (in
; another account's session, which the installer's messages cannot reach, or hung) is ended by
; force. Only processes of the installed program: a copy in another folder, or another program of
; the same name, stays.
; Ending it loses nothing: config.json is replaced whole or not at all. It starts again at the
; next logon, or from the Start menu.
!macro CLOSE_CLIENT un
; $0: 1 while a running process holds the installed program, else 0.
Function ${un}ClientHeld
  StrCpy $0 0
  ${If} ${FileExists} "$INSTDIR\ac-client.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\ac-client.exe" a
    ${If} ${Errors}
      StrCpy $0 1
    ${Else}
      FileClose $0
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
FunctionEnd

; Waits until the installed program is free, at most $1 tenths of a second. $0 as ClientHeld.
Function ${un}WaitForClient
  ${Do}
    Call ${un}ClientHeld
    ${If} $0 = 0
    ${OrIf} $1 <= 0
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 - 1
  ${Loop}
FunctionEnd

; $R0: a process id. $R1: the full path of its program, or "" when it cannot be read.
Function ${un}ProgramOf
  StrCpy $R1 ""
  System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i R0) p .R2'  ; query limited information
  ${If} $R2 <> 0
    System::Call 'kernel32::QueryFullProcessImageNameW(p R2, i 0, w .R1, *i ${NSIS_MAX_STRLEN}) i .R3'
    ${If} $R3 = 0
      StrCpy $R1 ""
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R2)'
  ${EndIf}
FunctionEnd

; WM_CLOSE to each window of the installed client in this session.
Function ${un}AskClientToQuit
  StrCpy $R4 0
  ${Do}
    FindWindow $R4 "${WINDOW_CLASS}" "" 0 $R4
    ${If} $R4 = 0
      ${Break}
    ${EndIf}
    System::Call 'user32::GetWindowThreadProcessId(p R4, *i .R0)'
    Call ${un}ProgramOf
    ${If} $R1 == "$INSTDIR\ac-client.exe"
      System::Call 'user32::PostMessageW(p R4, i 0x0010, p 0, p 0)'
    ${EndIf}
  ${Loop}
FunctionEnd

; Ends by force every process of the installed program, in every session.
Function ${un}EndClient
  ; The administrator's token holds the right to open other accounts' processes, switched off.
  System::Call 'advapi32::OpenProcessToken(p -1, i 0x28, *p .R4) i .R3'  ; adjust, query
  ${If} $R3 <> 0
    System::Call 'advapi32::LookupPrivilegeValueW(p 0, w "SeDebugPrivilege", *l .R5) i .R3'
    ${If} $R3 <> 0
      System::Call 'advapi32::AdjustTokenPrivileges(p R4, i 0, *(i 1, l R5, i 2), i 0, p 0, p 0)'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R4)'
  ${EndIf}
  System::Alloc 32768  ; room for 8192 process ids
  Pop $R6
  System::Call 'kernel32::K32EnumProcesses(p R6, i 32768, *i .R7) i .R3'
  ${If} $R3 <> 0
    IntOp $R7 $R7 / 4
    StrCpy $R8 0
    ${While} $R8 < $R7
      IntOp $R9 $R8 * 4
      IntPtrOp $R9 $R6 + $R9
      System::Call '*$R9(i .R0)'
      Call ${un}ProgramOf
      ${If} $R1 == "$INSTDIR\ac-client.exe"
        System::Call 'kernel32::OpenProcess(i 0x0001, i 0, i R0) p .R2'  ; terminate
        ${If} $R2 <> 0
          System::Call 'kernel32::TerminateProcess(p R2, i 1)'
          System::Call 'kernel32::CloseHandle(p R2)'
        ${EndIf}
      ${EndIf}
      IntOp $R8 $R8 + 1
    ${EndWhile}
  ${EndIf}
  System::Free $R6
FunctionEnd

Function ${un}CloseClient
  Call ${un}ClientHeld
  ${If} $0 = 0
    Return
  ${EndIf}
  DetailPrint "正在关闭运行中的${TITLE}……"
  Call ${un}AskClientToQuit
  StrCpy $1 50
  Call ${un}WaitForClient
  ${If} $0 = 1
    DetailPrint "${TITLE}未在 5 秒内退出：强制结束。"
    Call ${un}EndClient
    StrCpy $1 100
    Call ${un}WaitForClient  ; still held after 10 s: the file operation that follows reports it
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_CLIENT ""
!insertmacro CLOSE_CLIENT "un."

Function ProtectProgramDir
  System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${PROGRAM_DIR_RIGHTS}", i 1, *p .R1, p 0) i .R0'
  ${If} $R0 <> 0
    System::Call 'advapi32::GetSecurityDescriptorDacl(p R1, *i .R2, *p .R3, *i .R4) i .R0'
    ${If} $R0 <> 0
      ; SE_FILE_OBJECT; DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION
      System::Call 'advapi32::SetNamedSecurityInfoW(w "$INSTDIR", i 1, i 0x80000004, p 0, p 0, p R3, p 0) i .R0'
      IntOp $R0 $R0 !  ; ERROR_SUCCESS is 0
    ${EndIf}
    System::Call 'kernel32::LocalFree(p R1)'
  ${EndIf}
  ${If} $R0 = 0
    MessageBox MB_OK|MB_ICONSTOP "无法设置 $INSTDIR 的访问权限。" /SD IDOK
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  Call ProtectProgramDir
  Call CloseClient
  ClearErrors
  File "/oname=ac-client.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES}"
  ; A file that could not be written (skipped in a silent install) fails the installation.
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "无法写入 $INSTDIR 中的程序文件：请关闭${TITLE}后重新运行安装程序。" /SD IDOK
    Abort
  ${EndIf}
  FileOpen $0 "$INSTDIR\installed" w
  FileWrite $0 "Installed per machine: config.json is kept in ${CONFIG_DIR}.$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Users may create, replace and delete files here (Modify, inherited by the files).
  CreateDirectory "${CONFIG_DIR}"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "${CONFIG_DIR}" /grant *S-1-5-32-545:(OI)(CI)M'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_OK|MB_ICONSTOP "无法让本机用户写入 ${CONFIG_DIR}（icacls: $0）。" /SD IDOK
    Abort
  ${EndIf}

  ; Written by the installed client, so the file lands where it reads it, with the folder's rights
  ; as a file it made itself.
  ${If} $Server != ""
    nsExec::ExecToLog '"$INSTDIR\ac-client.exe" --write-config "$Server"'
    Pop $0
    ${If} $0 != 0
      MessageBox MB_OK|MB_ICONSTOP "无法把中控端地址写入 ${CONFIG_DIR}\config.json。" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}

  CreateShortcut "${SHORTCUT}" "$INSTDIR\ac-client.exe"
  WriteRegStr HKLM "${RUN_KEY}" "${KEY}" '"$INSTDIR\ac-client.exe"'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\ac-client.exe",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  Call CheckWebView2
SectionEnd

; config.json stays: it holds the café's controller address, which a reinstall or an upgrade by
; uninstalling first should keep (as the Linux package keeps it until a purge). Its folder goes
; only when nothing is left in it. Each account's web-view data stays in its own profile.
Section "Uninstall"
  Call un.CloseClient
  Delete "$INSTDIR\ac-client.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\installed"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegValue HKLM "${RUN_KEY}" "${KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Delete "${CONFIG_DIR}\config.json.tmp"
  RMDir "${CONFIG_DIR}"
SectionEnd
