<?xml version="1.0" encoding="UTF-8"?>
<!-- Zircon Compact: the preview template. A small cover, title, artist and the track list. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="../Shared/details-common.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <html>
      <xsl:call-template name="head"/>
      <body class="zircon">
        <xsl:apply-templates select="musicinfo/musiclist/music"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="music">
    <div class="album">
      <div class="coverbox"><xsl:call-template name="cover"/></div>
      <h1 class="title"><xsl:value-of select="title"/></h1>
      <h2 class="artist">
        <xsl:call-template name="names">
          <xsl:with-param name="people" select="artists/artist"/>
        </xsl:call-template>
      </h2>
      <xsl:call-template name="rating"/>
    </div>
    <xsl:call-template name="tracklist"/>
  </xsl:template>
</xsl:stylesheet>
