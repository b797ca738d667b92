param(
    [Parameter(Mandatory = $true)][string]$AppDir,
    [Parameter(Mandatory = $true)][string]$ZipPath,
    [Parameter(Mandatory = $true)][string]$TargetExe,
    [Parameter(Mandatory = $true)][int]$SourcePid,
    [string]$Preserve = ".env",
    [string]$ReadyFile = ""
)

$ErrorActionPreference = "Stop"
$targetPath = Join-Path $AppDir $TargetExe

# The flag is created only if it is absent and its folder still exists: when the application stopped
# waiting, it took the flag (or removed the folder) and this late script must not install.
if ($ReadyFile -ne "") {
    try {
        $flag = [System.IO.File]::Open($ReadyFile, [System.IO.FileMode]::CreateNew)
        $bytes = [System.Text.Encoding]::UTF8.GetBytes("ready")
        $flag.Write($bytes, 0, $bytes.Length)
        $flag.Dispose()
    } catch {
        exit 0
    }
}

try {
    $workDir = Join-Path $env:TEMP ("Velora_Update_" + [guid]::NewGuid().ToString("N"))
    $extractDir = Join-Path $workDir "extract"
    New-Item -ItemType Directory -Path $extractDir -Force | Out-Null

    if ($SourcePid -gt 0) {
        try {
            $source = Get-Process -Id $SourcePid -ErrorAction Stop
            $null = $source.WaitForExit(120000)
        } catch {
        }
    }

    # Every entry must land inside the extract folder; one that does not rejects the whole archive
    # before anything is written.
    Add-Type -AssemblyName System.IO.Compression.FileSystem
    $root = [System.IO.Path]::GetFullPath($extractDir + [System.IO.Path]::DirectorySeparatorChar)
    $archive = [System.IO.Compression.ZipFile]::OpenRead($ZipPath)
    try {
        $targets = @()
        foreach ($entry in $archive.Entries) {
            $destination = [System.IO.Path]::GetFullPath([System.IO.Path]::Combine($root, $entry.FullName))
            if (-not $destination.StartsWith($root, [System.StringComparison]::OrdinalIgnoreCase)) {
                throw "更新包含有越界路径: $($entry.FullName)"
            }
            $targets += , @($entry, $destination)
        }
        foreach ($target in $targets) {
            $entry = $target[0]
            $destination = $target[1]
            if ($entry.FullName.EndsWith("/") -or $entry.FullName.EndsWith("\")) {
                New-Item -ItemType Directory -Path $destination -Force | Out-Null
                continue
            }
            New-Item -ItemType Directory -Path (Split-Path -Parent $destination) -Force | Out-Null
            [System.IO.Compression.ZipFileExtensions]::ExtractToFile($entry, $destination, $true)
        }
    } finally {
        $archive.Dispose()
    }

    $sourceRoot = $extractDir
    $items = @(Get-ChildItem -LiteralPath $extractDir -Force)
    if ($items.Count -eq 1 -and $items[0].PSIsContainer) {
        $sourceRoot = $items[0].FullName
    }

    $robocopyArguments = @($sourceRoot, $AppDir, "/MIR", "/R:2", "/W:1", "/NFL", "/NDL", "/NJH", "/NJS", "/NP")
    $preserved = @($Preserve -split ";" | Where-Object { $_ -ne "" })
    if ($preserved.Count -gt 0) {
        $robocopyArguments += "/XF"
        $robocopyArguments += $preserved
    }
    & robocopy @robocopyArguments | Out-Null
    $exitCode = $LASTEXITCODE
    if ($exitCode -gt 7) {
        throw "覆盖安装目录失败，Robocopy 退出码: $exitCode"
    }
    if (-not (Test-Path -LiteralPath $targetPath)) {
        throw "未找到更新后的启动文件: $targetPath"
    }
    Start-Process -FilePath $targetPath -WorkingDirectory $AppDir
    Remove-Item -LiteralPath $workDir -Recurse -Force -ErrorAction SilentlyContinue
} catch {
    $message = $_.Exception.Message
    try {
        Add-Type -AssemblyName System.Windows.Forms
        [System.Windows.Forms.MessageBox]::Show(
            "自动更新失败：$message`r`n`r`n更新包保留在：$ZipPath",
            "Velora 自动更新失败",
            [System.Windows.Forms.MessageBoxButtons]::OK,
            [System.Windows.Forms.MessageBoxIcon]::Error) | Out-Null
    } catch {
    }
    try {
        if (Test-Path -LiteralPath $targetPath) {
            Start-Process -FilePath $targetPath -WorkingDirectory $AppDir
        }
    } catch {
    }
}
