<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<!-- The board's messages in English: whole messages, and the fixed pieces
     of composed ones (file names and reasons go between them). -->
<context>
    <name>Message</name>
    <message>
        <source>他の方がこのページを修正中です。ＯＫボタンを押し、５秒ほどお待ち下さい。</source>
        <translation>Someone else is editing this page. Press OK and wait about five seconds.</translation>
    </message>
    <message>
        <source>この作業中に、他の方がこのページを修正しましたので、変更は無効となります。</source>
        <translation>Someone else changed this page while you were working on it, so your change is discarded.</translation>
    </message>
    <message>
        <source>他の方がこのページを修正中ですので、変更は無効となります。</source>
        <translation>Someone else is editing this page, so your change is discarded.</translation>
    </message>
    <message>
        <source>行先欄をクリックして下さい。</source>
        <translation>Click a whereabouts box first.</translation>
    </message>
    <message>
        <source>ジャンプ先として登録します。</source>
        <translation>This becomes the jump mark:</translation>
    </message>
    <message>
        <source>他の方がこのページを修正中です（前回保存された内容を表示しています）</source>
        <translation>Someone else is editing this page (showing the last saved version)</translation>
    </message>
    <message>
        <source>0 から 999 までの数値を入力して下さい</source>
        <translation>Enter a number from 0 to 999</translation>
    </message>
    <message>
        <source>3 から 30 までの数値を入力して下さい</source>
        <translation>Enter a number from 3 to 30</translation>
    </message>
    <message>
        <source>ファイルまたはフォルダが見つかりません</source>
        <translation>No such file or folder</translation>
    </message>
    <message>
        <source>フォルダが見つかりません</source>
        <translation>No such folder</translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation>Access is not permitted</translation>
    </message>
    <message>
        <source>読み取り専用の場所です</source>
        <translation>The place is read-only</translation>
    </message>
    <message>
        <source>ディスクの空きがありません</source>
        <translation>The disk is full</translation>
    </message>
    <message>
        <source>読み書きの途中でエラーが起きました</source>
        <translation>An error occurred while reading or writing</translation>
    </message>
    <message>
        <source>シンボリックリンクは開きません</source>
        <translation>Symbolic links are not opened</translation>
    </message>
    <message>
        <source>ページファイルが空か途中で切れています（保存が中断されました）。korvant-board restore でバックアップから戻して下さい</source>
        <translation>The page file is empty or cut short (a save was interrupted); put it back from its backup with korvant-board restore</translation>
    </message>
    <message>
        <source>ページファイルとしては大きすぎます</source>
        <translation>The file is too large for a page file</translation>
    </message>
    <message>
        <source>ハードリンクのあるファイルには書き込みません</source>
        <translation>Files with hard links are not written</translation>
    </message>
    <message>
        <source>ファイルではなくフォルダです</source>
        <translation>It is a folder, not a file</translation>
    </message>
    <message>
        <source>他のプログラムが使用中です</source>
        <translation>Another program is using it</translation>
    </message>
    <message>
        <source>データフォルダとの接続が切れています</source>
        <translation>The connection to the data folder is lost</translation>
    </message>
    <message>
        <source>バックアップ </source>
        <translation>The backup </translation>
    </message>
    <message>
        <source> を作れません（</source>
        <translation> cannot be made (</translation>
    </message>
    <message>
        <source>）。変更は無効となります。</source>
        <translation>). The change is discarded.</translation>
    </message>
    <message>
        <source>ページファイル </source>
        <translation>The page file </translation>
    </message>
    <message>
        <source> を開けません（</source>
        <translation> cannot be opened (</translation>
    </message>
    <message>
        <source>データフォルダ </source>
        <translation>The data folder </translation>
    </message>
    <message>
        <source> に接続できません（</source>
        <translation> cannot be reached (</translation>
    </message>
    <message>
        <source> に保存できませんでした（</source>
        <translation> could not be saved (</translation>
    </message>
    <message>
        <source>）。変更は画面に残してあり、しばらくしてからもう一度保存します。</source>
        <translation>). The change stays on the screen and is saved again shortly. </translation>
    </message>
    <message>
        <source>前の版はバックアップ </source>
        <translation>The previous version is in the backup </translation>
    </message>
    <message>
        <source> にあります。</source>
        <translation>.</translation>
    </message>
    <message>
        <source>変更はまだ保存されていません：</source>
        <translation>The change is not saved yet: </translation>
    </message>
    <message>
        <source>）。変更は保存されていません。</source>
        <translation>). The change is not saved.</translation>
    </message>
    <message>
        <source> はボードに保存できない文字です。</source>
        <translation> cannot be stored on the board.</translation>
    </message>
    <message>
        <source>「</source>
        <translation>“</translation>
    </message>
    <message>
        <source>」</source>
        <translation>”</translation>
    </message>
    <message>
        <source>設定ファイルとしては大きすぎます</source>
        <translation>The file is too large for a settings file</translation>
    </message>
    <message>
        <source>通常のファイルではありません</source>
        <translation>It is not a regular file</translation>
    </message>
    <message>
        <source>設定ファイル </source>
        <translation>The settings file </translation>
    </message>
    <message>
        <source> を読めません（</source>
        <translation> cannot be read (</translation>
    </message>
    <message>
        <source>）。既定の設定で始めます。終了してもこのファイルには書き込みません。</source>
        <translation>). The board starts with the default settings and does not write to this file at exit.</translation>
    </message>
    <message>
        <source>）</source>
        <translation>)</translation>
    </message>
    <message>
        <source>。</source>
        <translation>. </translation>
    </message>
    <message>
        <source>在席になったら知らせる</source>
        <translation>Tell me when they are back</translation>
    </message>
    <message>
        <source>ボードを開く</source>
        <translation>Open the board</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>外出</source>
        <translation>out</translation>
    </message>
    <message>
        <source>在席</source>
        <translation>in</translation>
    </message>
    <message>
        <source>%1 さんが在席になりました</source>
        <translation>%1 is back</translation>
    </message>
    <message>
        <source>データフォルダが応答しません</source>
        <translation>The data folder does not answer</translation>
    </message>
</context>
</TS>
