@echo off
rem The step of a scheduled task: every drive's JSON document, turned into
rem windows_exporter's text format, into its textfile folder. Kept beside
rem drevix.exe and drevix_prometheus.py; run as SYSTEM, for example
rem   schtasks /Create /TN Drevix /SC MINUTE /MO 15 /RU SYSTEM /RL HIGHEST /TR "C:\drevix\drevix_textfile.cmd"
setlocal
set "here=%~dp0"
set "target=%ProgramFiles%\windows_exporter\textfile_inputs\drevix.prom"
"%here%drevix.exe" --json > "%TEMP%\drevix.json"
py -3 "%here%drevix_prometheus.py" "%target%" < "%TEMP%\drevix.json"
