<?xml version="1.0" encoding="UTF-8"?>
<!-- Lodestone: the details pane's template. Cover and facts beside each other, then the track list
     by disc and the album's links. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="../Shared/details-common.xsl"/>
  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <html>
      <xsl:call-template name="head"/>
      <body class="lodestone">
        <xsl:apply-templates select="musicinfo/musiclist/music"/>
      </body>
    </html>
  </xsl:template>

  <xsl:template match="music">
    <div class="album">
      <div class="coverbox"><xsl:call-template name="cover"/></div>
      <div class="facts">
        <h1 class="title"><xsl:value-of select="title"/></h1>
        <h2 class="artist">
          <xsl:call-template name="names">
            <xsl:with-param name="people" select="artists/artist"/>
          </xsl:call-template>
        </h2>
        <xsl:if test="genres/genre">
          <p class="genres">
            <xsl:call-template name="label">
              <xsl:with-param name="id" select="'dfGenre'"/>
              <xsl:with-param name="english" select="'Genre'"/>
            </xsl:call-template>
            <xsl:text>: </xsl:text>
            <xsl:call-template name="names">
              <xsl:with-param name="people" select="genres/genre"/>
            </xsl:call-template>
          </p>
        </xsl:if>
        <xsl:if test="string(releasedate/year) != ''">
          <p class="released">
            <xsl:call-template name="label">
              <xsl:with-param name="id" select="'dfReleaseDate'"/>
              <xsl:with-param name="english" select="'Release Date'"/>
            </xsl:call-template>
            <xsl:text>: </xsl:text>
            <xsl:value-of select="releasedate/year"/>
          </p>
        </xsl:if>
        <xsl:call-template name="rating"/>
      </div>
    </div>
    <xsl:call-template name="tracklist"/>
    <xsl:call-template name="links"/>
    <xsl:if test="string(notes) != ''">
      <div class="notes"><xsl:value-of select="notes"/></div>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
