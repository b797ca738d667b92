param(
    [Parameter(Mandatory = $true)][string]$AppDir,
    [Parameter(Mandatory = $true)][string]$ZipPath,
    [Parameter(Mandatory = $true)][string]$TargetExe,
    [Parameter(Mandatory = $true)][int]$SourcePid,
    [string]$Preserve = ".env",
    [string]$ReadyFile = "",
    [string]$ResultFile = ""
)

$ErrorActionPreference = "Stop"
$targetPath = Join-Path $AppDir $TargetExe
# The most an archive may expand to; the application with its libraries is a fraction of it.
$maxBytes = 1GB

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

$preserved = @($Preserve -split ";" | Where-Object { $_ -ne "" })
$staging = $null
$backup = $null
$movedOut = New-Object System.Collections.Generic.List[string]
$movedIn = New-Object System.Collections.Generic.List[string]

function Invoke-Robocopy([string[]]$Arguments) {
    & robocopy @Arguments | Out-Null
    $exitCode = $LASTEXITCODE
    if ($exitCode -gt 7) {
        throw "覆盖安装目录失败，Robocopy 退出码: $exitCode"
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

    # The whole archive is judged before anything is written: every entry must land inside the extract
    # folder, none may be a link, and together they must stay below the size limit.
    Add-Type -AssemblyName System.IO.Compression.FileSystem
    $root = [System.IO.Path]::GetFullPath($extractDir + [System.IO.Path]::DirectorySeparatorChar)
    $archive = [System.IO.Compression.ZipFile]::OpenRead($ZipPath)
    try {
        $targets = @()
        $declared = [int64]0
        foreach ($entry in $archive.Entries) {
            $destination = [System.IO.Path]::GetFullPath([System.IO.Path]::Combine($root, $entry.FullName))
            if (-not $destination.StartsWith($root, [System.StringComparison]::OrdinalIgnoreCase)) {
                throw "更新包含有越界路径：$($entry.FullName)"
            }
            $unixMode = ($entry.ExternalAttributes -shr 16) -band 0xFFFF
            if (($unixMode -band 0xF000) -eq 0xA000) {
                throw "更新包含有链接：$($entry.FullName)"
            }
            $declared += $entry.Length
            if ($declared -gt $maxBytes) {
                throw "更新包解压后超过 1024 MB 的上限"
            }
            $targets += , @($entry, $destination)
        }
        # The sizes an archive declares can lie: the bytes actually written count against the limit too.
        $written = [int64]0
        $buffer = New-Object byte[] 65536
        foreach ($target in $targets) {
            $entry = $target[0]
            $destination = $target[1]
            if ($entry.FullName.EndsWith("/") -or $entry.FullName.EndsWith("\")) {
                New-Item -ItemType Directory -Path $destination -Force | Out-Null
                continue
            }
            New-Item -ItemType Directory -Path (Split-Path -Parent $destination) -Force | Out-Null
            $in = $entry.Open()
            try {
                $out = [System.IO.File]::Create($destination)
                try {
                    while (($read = $in.Read($buffer, 0, $buffer.Length)) -gt 0) {
                        $written += $read
                        if ($written -gt $maxBytes) {
                            throw "更新包解压后超过 1024 MB 的上限"
                        }
                        $out.Write($buffer, 0, $read)
                    }
                } finally {
                    $out.Dispose()
                }
            } finally {
                $in.Dispose()
            }
        }
    } finally {
        $archive.Dispose()
    }

    $sourceRoot = $extractDir
    $items = @(Get-ChildItem -LiteralPath $extractDir -Force)
    if ($items.Count -eq 1 -and $items[0].PSIsContainer) {
        $sourceRoot = $items[0].FullName
    }
    if (@(Get-ChildItem -LiteralPath $sourceRoot -Force).Count -eq 0) {
        throw "更新包是空的"
    }
    if (-not (Test-Path -LiteralPath (Join-Path $sourceRoot $TargetExe) -PathType Leaf)) {
        throw "更新包中没有可启动的 $TargetExe"
    }

    # Stage the new version inside the application folder (so every move below is a rename on one
    # volume), with the preserved files of the old version at their places.
    $suffix = [guid]::NewGuid().ToString("N")
    $stagingName = ".velora-staging-" + $suffix
    $backupName = ".velora-backup-" + $suffix
    $staging = Join-Path $AppDir $stagingName
    New-Item -ItemType Directory -Path $staging | Out-Null
    $backup = Join-Path $AppDir $backupName
    New-Item -ItemType Directory -Path $backup | Out-Null

    $copyNew = @($sourceRoot, $staging, "/E", "/R:2", "/W:1", "/NFL", "/NDL", "/NJH", "/NJS", "/NP")
    if ($preserved.Count -gt 0) {
        $copyNew += "/XF"
        $copyNew += $preserved
    }
    Invoke-Robocopy $copyNew
    # Checked one by one: Robocopy would count a folder of the same name as a mere mismatch and drop
    # the file.
    $appRoot = [System.IO.Path]::GetFullPath($AppDir).TrimEnd('\', '/')
    foreach ($file in @(Get-ChildItem -LiteralPath $appRoot -Recurse -Force -File)) {
        if ($preserved -notcontains $file.Name) {
            continue
        }
        $relative = $file.FullName.Substring($appRoot.Length + 1)
        $top = ($relative -split '[\\/]')[0]
        if ($top -eq $stagingName -or $top -eq $backupName) {
            continue
        }
        $copy = Join-Path $staging $relative
        if (Test-Path -LiteralPath $copy) {
            throw "无法保留 ${relative}：新版本在同一位置有同名的文件夹"
        }
        New-Item -ItemType Directory -Path (Split-Path -Parent $copy) -Force | Out-Null
        Copy-Item -LiteralPath $file.FullName -Destination $copy
    }

    # Swap: every old entry aside, every staged entry in. A failure puts them all back (below).
    foreach ($item in @(Get-ChildItem -LiteralPath $AppDir -Force)) {
        if ($item.Name -eq $stagingName -or $item.Name -eq $backupName) {
            continue
        }
        Move-Item -LiteralPath $item.FullName -Destination (Join-Path $backup $item.Name)
        $movedOut.Add($item.Name)
    }
    foreach ($item in @(Get-ChildItem -LiteralPath $staging -Force)) {
        Move-Item -LiteralPath $item.FullName -Destination (Join-Path $AppDir $item.Name)
        $movedIn.Add($item.Name)
    }
    $movedOut.Clear()
    $movedIn.Clear()
    Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue
    Remove-Item -LiteralPath $staging -Recurse -Force -ErrorAction SilentlyContinue

    Start-Process -FilePath $targetPath -WorkingDirectory $AppDir
    Remove-Item -LiteralPath $workDir -Recurse -Force -ErrorAction SilentlyContinue
} catch {
    $message = $_.Exception.Message
    # Put the old installation back as it was.
    for ($i = $movedIn.Count - 1; $i -ge 0; $i--) {
        try {
            Move-Item -LiteralPath (Join-Path $AppDir $movedIn[$i]) -Destination (Join-Path $staging $movedIn[$i])
        } catch {
        }
    }
    for ($i = $movedOut.Count - 1; $i -ge 0; $i--) {
        try {
            Move-Item -LiteralPath (Join-Path $backup $movedOut[$i]) -Destination (Join-Path $AppDir $movedOut[$i])
        } catch {
        }
    }
    if ($staging) {
        Remove-Item -LiteralPath $staging -Recurse -Force -ErrorAction SilentlyContinue
    }
    # Only an empty backup goes: anything still in it is an old file that could not be put back.
    if ($backup -and @(Get-ChildItem -LiteralPath $backup -Force).Count -eq 0) {
        Remove-Item -LiteralPath $backup -Force -ErrorAction SilentlyContinue
    }
    if ($ResultFile -ne "") {
        try {
            New-Item -ItemType Directory -Path (Split-Path -Parent $ResultFile) -Force | Out-Null
            [System.IO.File]::WriteAllText($ResultFile, "更新未能安装：$message`n`n更新包保留在：$ZipPath",
                (New-Object System.Text.UTF8Encoding $false))
        } catch {
        }
    }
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
