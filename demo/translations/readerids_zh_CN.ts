<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ReaderIds</name>
    <message>
        <source>Reader ids: these lines could not be used, so the readers they name may not be found. Everything else in the files is in effect.</source>
        <translation>读卡器 ID：以下各行无法使用，其中的读卡器可能找不到。文件中的其余内容已生效。</translation>
    </message>
</context>
</TS>
